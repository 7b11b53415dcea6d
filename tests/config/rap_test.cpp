// The raP reader and writer: the games' own files read and written again
// byte for byte, the layout of both generations pinned on small files, and
// crafted files refused with an error naming the file.

#include "config/config.h"
#include "tests/config/peer_entry.h"
#include "tests/config/random_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace tarnwell::config {
namespace {

using testing::HasSubstr;

// Each int becomes one char, so values from 128 to 255 such as 0xFF still take one byte each, and
// zero bytes stay inside the string where a string literal would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// One real file: the archive it sits in under the peer fixtures, and its path inside that archive.
struct PeerRap {
    const char* archive;
    const char* entry;
};

class PeerRapTest : public testing::TestWithParam<PeerRap> {};

// Files of the later games written by the game itself and by two other
// tools: read, written again, and through text and back, byte for byte.
TEST_P(PeerRapTest, ReadAndWrittenAgainKeepsEveryByte)
{
    // The peer archives are optional, so the test is skipped rather than failed when
    // TARNWELL_PEER_FIXTURES holds none.
    if (!test::HavePeerArchives())
        GTEST_SKIP() << "no peer archives at " << TARNWELL_PEER_FIXTURES;
    const std::string bytes = test::PeerEntry(GetParam().archive, GetParam().entry);
    ASSERT_TRUE(LooksLikeRap(bytes));
    // The entry path goes along as the file name, which the reader puts in front of any error it
    // throws.
    EXPECT_EQ(DetectRapGeneration(bytes, GetParam().entry), RapGeneration::Later);
    const ConfigFile config = ReadRap(bytes, GetParam().entry);
    // Writing the read tree in the Later form must give back the input exactly, so the reader may
    // drop nothing the writer needs to rebuild the layout.
    EXPECT_EQ(WriteRap(config, RapGeneration::Later), bytes);
    // The text path is checked three ways: text read back equals the tree, the tree written again
    // gives the same text, and that tree written as raP gives the original bytes.
    const std::string text = WriteText(config);
    const ConfigFile again = ReadText(text, "text");
    EXPECT_EQ(again, config);
    EXPECT_EQ(WriteText(again), text);
    EXPECT_EQ(WriteRap(again, RapGeneration::Later), bytes);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerRapTest,
                         testing::Values(PeerRap{"arma_hemtt_photoshoot.pbo", "config.bin"},
                                         PeerRap{"arma_hemtt_photoshoot.pbo", "chroma.rvmat"},
                                         PeerRap{"arma_game_exported_mission.VR.pbo", "mission.sqm"},
                                         PeerRap{"arma_mikero_linux_utf8_name.pbo", "test.Malden/mission.sqm"}));

TEST(PeerRap, ConfigReadsAsItsClasses)
{
    if (!test::HavePeerArchives())
        GTEST_SKIP() << "no peer archives at " << TARNWELL_PEER_FIXTURES;
    // The top-level classes must come back in file order, and index 1 of that order is CfgFaces.
    const ConfigFile config = ReadRap(test::PeerEntry("arma_hemtt_photoshoot.pbo", "config.bin"), "config.bin");
    std::vector<std::string> names;
    for (const Entry& entry : config.entries)
        names.push_back(entry.name);
    EXPECT_THAT(names, testing::ElementsAre("CfgPatches", "CfgFaces", "CfgVehicles", "CfgIdentities"));
    const Entry& faces = config.entries[1];
    ASSERT_EQ(faces.entries.size(), 2u);
    const Entry& man = faces.entries[1];
    EXPECT_EQ(man.name, "Man_A3");
    EXPECT_EQ(man.base, "Default");
    const std::string text = WriteText(config);
    // In the text form a base follows the class name after a colon with no space before it, the
    // brace goes on its own line, nesting is shown by tabs and lines end in CR LF.
    EXPECT_THAT(text, HasSubstr("\tclass Man_A3: Default\r\n\t{\r\n"));
}

// class A { x = 1; }; in both generations, byte for byte.
ConfigFile SmallConfig()
{
    // Only the name and value are set, so x keeps the default kind of Entry; in the Later layout
    // below it is written as entry type 1 with value type 2.
    Entry x;
    x.name = "x";
    x.value.data = std::int32_t{1};
    Entry a;
    a.kind = EntryKind::Class;
    a.name = "A";
    a.entries = {x};
    return ConfigFile{{a}, {}};
}

TEST(RapLayout, LaterGenerationPutsEachBodyAtAnOffsetAndTheEnumTableLast)
{
    // The offsets add up: the header takes bytes 0 to 15, the root body 16 to 28, so A's body
    // starts at 29 and its 14 bytes end before 43, where the 4-byte enum count starts; the whole
    // file is 47 bytes.
    const std::string expected = Bytes({0, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, 43, 0, 0, 0,
                                        // root: no base, one entry: class A at 29; its subtree ends at 43
                                        0, 1, 0, 'A', 0, 29, 0, 0, 0, 43, 0, 0, 0,
                                        // A: no base, one entry: x = 1; ends at 43
                                        0, 1, 1, 2, 'x', 0, 1, 0, 0, 0, 43, 0, 0, 0,
                                        // no enums
                                        0, 0, 0, 0});
    EXPECT_EQ(WriteRap(SmallConfig(), RapGeneration::Later), expected);
    // Reading the same bytes back must give the tree, so the offsets that the writer computes are
    // the ones the reader follows.
    EXPECT_EQ(ReadRap(expected, "a.bin"), SmallConfig());
}

TEST(RapLayout, OfpGenerationPutsBodiesAfterTheirNamesAndIndexesTexts)
{
    ConfigFile config = SmallConfig();
    // A second class named like the first value: its name is index 2 again.
    Entry b;
    b.kind = EntryKind::Class;
    b.name = "x";
    b.base = "A";
    config.entries.push_back(b);
    const std::string expected = Bytes({0, 'r', 'a', 'P', 4, 0, 0,
                                        // the root class: index 0 is "", no base, two entries
                                        0, 0, 0, 0, 2,
                                        // class A (index 1): no base, one entry x (index 2) = 1
                                        0, 1, 'A', 0, 0, 1, 1, 2, 2, 'x', 0, 1, 0, 0, 0,
                                        // class x (index 2 again) : A, no entries
                                        0, 2, 'A', 0, 0,
                                        // no enums
                                        0, 0, 0, 0});
    EXPECT_EQ(WriteRap(config, RapGeneration::Ofp), expected);
    // Detection is made from the bytes alone and must pick Ofp for this header.
    EXPECT_EQ(DetectRapGeneration(expected, "a.bin"), RapGeneration::Ofp);
    EXPECT_EQ(ReadRap(expected, "a.bin"), config);
}

TEST(RapLayout, OfpGenerationRefusesWhatOnlyTheLaterGamesHold)
{
    // The value is set to an empty array so that ArrayAppend has the array it needs; the only
    // reason left for refusal is the kind itself.
    for (EntryKind kind : {EntryKind::Extern, EntryKind::Delete, EntryKind::ArrayAppend}) {
        Entry entry;
        entry.kind = kind;
        entry.name = "Old";
        entry.value.data = Value::Array{};
        // The third argument names the file in the error, and only the OFP form throws; the Later
        // form writes each of these kinds.
        EXPECT_THROW(WriteRap(ConfigFile{{entry}, {}}, RapGeneration::Ofp, "config.cpp"), ConfigError);
        EXPECT_NO_THROW(WriteRap(ConfigFile{{entry}, {}}, RapGeneration::Later));
    }
}

TEST(RapLayout, LooksLikeRapOnlyForTheSignature)
{
    // The length is given because the signature starts with a zero byte, and a plain C string
    // would be taken as empty.
    EXPECT_TRUE(LooksLikeRap(std::string_view("\0raP", 4)));
    EXPECT_FALSE(LooksLikeRap("class A {};"));
    EXPECT_FALSE(LooksLikeRap(std::string_view("\0ra", 3)));
    EXPECT_FALSE(LooksLikeRap(""));
    // Detection throws for input without the signature instead of guessing a generation.
    EXPECT_THROW(DetectRapGeneration("class", "x"), ConfigError);
}

// what names the case and gives the test its name, bytes is the file, and message is a part that
// the error text must contain.
struct CraftedCase {
    const char* what;
    std::string bytes;
    const char* message;
};

// Builds a Later header with version 8 and an enum offset that fits in one byte, followed by a
// root body at offset 16.
std::string Later(std::initializer_list<int> afterHeader, int enumOffset)
{
    std::string bytes = Bytes({0, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, enumOffset, 0, 0, 0});
    return bytes + Bytes(afterHeader);
}

class CraftedRapTest : public testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedRapTest, IsRefusedWithTheFileNamed)
{
    try {
        ReadRap(GetParam().bytes, "bad.bin");
        FAIL() << GetParam().what << " was read";
    } catch (const ConfigError& error) {
        // Every refusal must start with the file name and a colon, whatever part of the file was
        // wrong.
        EXPECT_THAT(error.what(), testing::StartsWith("bad.bin: "));
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
}

// Root has A at 40 and B at 41, the buffer is padded to 40, then 1000 'a' bytes and nine zeros
// give 1049 bytes; A's base is the 1000 a's and B's the last 999, both ending at the same zero.
std::string OverlappingBodies()
{
    // Two classes whose bodies share a long base name: each body alone reads.
    std::string bytes = Later({0, 2, 0, 'A', 0, 40, 0, 0, 0, 0, 'B', 0, 41, 0, 0, 0, 0, 0, 0, 0}, 0);
    bytes.resize(40);
    bytes += std::string(1000, 'a') + Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The enum offset is patched in here because it exceeds one byte: 1049 - 4 = 1045, low byte
    // 0x15 and high byte 0x04, so it points at the last four zeros, an empty enum table.
    bytes[12] = static_cast<char>((bytes.size() - 4) & 0xFF);
    bytes[13] = static_cast<char>((bytes.size() - 4) >> 8);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, CraftedRapTest,
    testing::Values(
        CraftedCase{"a header cut short", Bytes({0, 'r', 'a', 'P', 0, 0}), "ends inside"},
        CraftedCase{"an unknown version", Bytes({0, 'r', 'a', 'P', 0, 0, 0, 0, 7, 0, 0, 0, 16, 0, 0, 0, 0, 0}),
                    "unknown raP version"},
        CraftedCase{"an enum table past the end", Later({0, 0}, 99), "enum table lies outside"},
        CraftedCase{"a class body past the end", Later({0, 1, 0, 'A', 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 25),
                    "class A lies outside"},
        CraftedCase{"a class body inside the header", Later({0, 1, 0, 'A', 0, 4, 0, 0, 0, 0, 0, 0, 0}, 25),
                    "class A lies outside"},
        CraftedCase{"a class that contains itself", Later({0, 1, 0, 'A', 0, 16, 0, 0, 0, 0, 0, 0, 0}, 25),
                    "used twice"},
        CraftedCase{"two classes sharing a body",
                    Later({0, 2, 0, 'A', 0, 36, 0, 0, 0, 0, 'B', 0, 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 38),
                    "used twice"},
        CraftedCase{"class bodies that overlap", OverlappingBodies(), "overlap"},
        CraftedCase{"an entry count that does not fit", Later({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}, 22),
                    "does not fit in the file"},
        CraftedCase{"a count over 32 bits", Later({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 22),
                    "does not fit in 32 bits"},
        CraftedCase{"an array count that does not fit", Later({0, 1, 2, 'a', 0, 0xFF, 0xFF, 0x03, 0, 0, 0, 0}, 28),
                    "array elements"},
        CraftedCase{"a text without its end", Later({0, 1, 1, 0, 'n', 0, 'v', 'v', 'v'}, 16), "runs past the end"},
        CraftedCase{"an unknown entry type", Later({0, 1, 9, 'a', 0, 0, 0, 0, 0}, 21), "unknown entry type 9"},
        CraftedCase{"an unknown value type", Later({0, 1, 1, 7, 'a', 0, 0, 0, 0, 0}, 22), "unknown value type 7"},
        CraftedCase{"an unknown array element", Later({0, 1, 2, 'a', 0, 1, 9, 0, 0, 0, 0}, 27),
                    "unknown array element type 9"},
        CraftedCase{"arrays nested without end", [] {
                        // After array a the pair 1, 3 is repeated a hundred thousand times; the
                        // expected refusal is the nesting message, so the reader must stop at a
                        // depth limit instead of following every level.
                        std::string b = Later({0, 1, 2, 'a', 0}, 16);
                        for (int i = 0; i < 100000; ++i)
                            b += Bytes({1, 3});
                        return b;
                    }(),
                    "nest deeper"},
        CraftedCase{"an enum count that does not fit", Later({0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 22),
                    "enum values"},
        CraftedCase{"an OFP text index never defined", Bytes({0, 'r', 'a', 'P', 4, 0, 0, 0, 5}), "text index 5"},
        CraftedCase{"an OFP root that is no class", Bytes({0, 'r', 'a', 'P', 4, 0, 0, 1}), "root is not a class"},
        CraftedCase{"an OFP extern entry", Bytes({0, 'r', 'a', 'P', 4, 0, 0, 0, 0, 0, 0, 1, 3, 1, 'a', 0}),
                    "unknown entry type 3"}),
    [](const testing::TestParamInfo<CraftedCase>& info) {
        // Test names allow only letters, digits and underscores, so "a header cut short" becomes
        // "a_header_cut_short"; the cast to unsigned char keeps isalnum defined for bytes above
        // 0x7F.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Every prefix and every one-byte change of real files either reads or is
// refused with a ConfigError: nothing else escapes, and nothing crashes.
TEST(CraftedRap, CutsAndChangedBytesNeverEscapeAsAnythingButConfigError)
{
    // Seed 7 gives one fixed tree for each generation; a reader error that is not a ConfigError
    // leaves the test body and fails it.
    for (RapGeneration generation : {RapGeneration::Ofp, RapGeneration::Later}) {
        const std::string bytes = WriteRap(test::RandomConfig(7, generation), generation);
        // Every prefix from the empty one up to the file less its last byte is read, so each cut
        // point is tried once.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            try {
                ReadRap(std::string_view(bytes).substr(0, size), "cut.bin");
            } catch (const ConfigError&) {
            }
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Each byte is changed three ways: the low bit, the high bit and all bits, which gives
            // three reads per byte of the file.
            for (int flip : {0x01, 0x80, 0xFF}) {
                std::string changed = bytes;
                changed[i] = static_cast<char>(changed[i] ^ flip);
                try {
                    ReadRap(changed, "changed.bin");
                } catch (const ConfigError&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwell::config
