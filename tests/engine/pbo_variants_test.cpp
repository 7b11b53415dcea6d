// Archives in the forms other tools and the games write: a header extension
// (the Resistance product header among them), LZSS-compressed entries, other
// packing methods and a trailer after the data area.

#include "engine/entry_converter.h"
#include "engine/errors.h"
#include "engine/output_files.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "engine/pbo_format.h"
#include "engine/sha1.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/lzss_stream.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using test::FakeDisplay;
using test::LzssStream;
using test::PboBuilder;
using test::TempFolder;

// Views the string's own characters as bytes without copying, so the span can only be used while
// that string lives. The readers below are built over such spans.
std::span<const std::byte> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Copies every byte into a string, zero bytes included, because the length comes from size() and
// not from a terminator. This lets stored extensions and digests be compared as text.
std::string AsString(const std::vector<std::byte>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads a header from an in-memory archive. The name "test.pbo" is what the expected error
// messages end with, and skipProductHeader is passed on unchanged.
PboHeader ReadHeader(const std::string& archive, bool skipProductHeader = false)
{
    MemorySource source(AsBytes(archive));
    BufferedReader reader(source, "test.pbo", 7);
    return ReadPboHeader(reader, skipProductHeader);
}

// dataEnd is the offset where the data area should end. The trailer is judged by the bytes from
// there to the end of the archive.
PboTrailer ReadTrailer(const std::string& archive, std::uint64_t dataEnd)
{
    MemorySource source(AsBytes(archive));
    BufferedReader reader(source, "test.pbo", 7);
    return ReadPboTrailer(reader, dataEnd);
}

// Builds a header extension: a 21-byte record with an empty name, the Vers method and zero fields,
// then each key and each value closed by a zero byte, then one more zero byte that ends the list.
// Extension({}) is the record plus that single zero byte, 22 bytes.
std::string Extension(std::initializer_list<std::pair<const char*, const char*>> properties)
{
    std::string out = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes();
    for (const auto& [key, value] : properties)
        out += std::string(key) + '\0' + value + '\0';
    return out + '\0';
}

// Appends a zero byte and then the 20-byte SHA-1 of every byte before it, giving the 21-byte
// layout that the trailer tests expect as Kind::Sha1.
std::string WithSha1Trailer(const std::string& archive)
{
    Sha1 sha;
    sha.Update(AsBytes(archive));
    const Sha1Digest digest = sha.Finish();
    return archive + '\0' + AsString(std::vector<std::byte>(digest.begin(), digest.end()));
}

// Maps each regular file's path, relative to folder and written with forward slashes, to its
// content. Because the map is sorted, whole folders compare with one EXPECT_EQ whatever order the
// directory is walked in.
std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).generic_string()] = test::ReadFile(entry.path().string());
    return files;
}

// --- Reading the header ---

TEST(PboHeaderVariants, ReadsTheExtensionAndTheEntriesAfterIt)
{
    // The data area is "aa" then "bbb", 5 bytes at the very end of the archive. That gives the
    // dataSize of 5 and the dataOffset of total length minus 5 checked below. The name given with
    // a forward slash is expected back with a backslash.
    const std::string entries = PboBuilder().Entry("data/a.txt", "aa").Entry("b.txt", "bbb").End().Bytes();
    const std::string several = Extension({{"prefix", "x\\y\\z"}, {"version", ""}, {"Mikero", "libdepbo"}});
    // 21 bytes of the first record, "k", the value, their zero bytes and the empty text
    const std::string longest(kMaxHeaderExtensionSize - 21 - 2 - 2, 'v');
    // Each case puts a different extension before the same entries. The product header gives the
    // same result whether the caller skips it or it is read as a plain extension, while another
    // product text leaves resistance false.
    const struct {
        const char* what;
        std::string extension;
        bool skipProductHeader;
        std::vector<std::pair<std::string, std::string>> properties;
        bool resistance;
    } cases[] = {
        {"the product header, found by the caller", test::ResistanceProductHeader(), true,
         {{"product", "OFP: Resistance"}}, true},
        {"the product header, read as an extension", test::ResistanceProductHeader(), false,
         {{"product", "OFP: Resistance"}}, true},
        {"another edition's product text", Extension({{"product", "OFP: Cold War Crisis"}}), false,
         {{"product", "OFP: Cold War Crisis"}}, false},
        {"several properties, one of them empty", several, false,
         {{"prefix", "x\\y\\z"}, {"version", ""}, {"Mikero", "libdepbo"}}, false},
        {"an extension without properties", Extension({}), false, {}, false},
        {"an extension of the longest size read", Extension({{"k", longest.c_str()}}), false, {{"k", longest}},
         false},
    };
    // Besides the entries and properties, the extension bytes must come back exactly as they
    // stood, so that a repack can write them again.
    for (const auto& c : cases) {
        const PboHeader header = ReadHeader(c.extension + entries, c.skipProductHeader);
        ASSERT_EQ(header.entries.size(), 2u) << c.what;
        EXPECT_EQ(header.entries[0].Name, "data\\a.txt") << c.what;
        EXPECT_EQ(header.entries[1].DataSize, 3) << c.what;
        std::vector<std::pair<std::string, std::string>> properties;
        for (const PboProperty& p : header.properties)
            properties.emplace_back(p.key, p.value);
        EXPECT_EQ(properties, c.properties) << c.what;
        EXPECT_EQ(header.resistance, c.resistance) << c.what;
        EXPECT_EQ(AsString(header.extension), c.extension) << c.what;
        // Offsets count from the start of the archive, so the extension's length moves the data
        // area along with it.
        EXPECT_EQ(header.dataOffset, c.extension.size() + entries.size() - 5) << c.what;
        EXPECT_EQ(header.dataSize, 5u) << c.what;
    }
}

TEST(PboHeaderVariants, TheEmptyNameAloneEndsTheHeader)
{
    // Only the empty name ends the header. The other fields of an empty-named record do not
    // matter, and neither does its method unless it is the first record and says Vers.
    const struct {
        const char* what;
        std::string archive;
        std::vector<std::string> names;
    } cases[] = {
        {"a terminating record with fields set",
         PboBuilder().Entry("a", "1").Record("", kPackingMethodCprs, 7, 8, 9, 10).Entry("b", "2").Bytes(), {"a"}},
        {"a first record with an empty name that is not \"Vers\"",
         PboBuilder().Record("", kPackingMethodCprs, 0, 0, 0, 0).Entry("a", "1").End().Bytes(), {}},
        {"a second \"Vers\" record ends the header like any empty name",
         Extension({{"k", "v"}}) + PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Entry("a", "1").Bytes(),
         {}},
    };
    // Only names read before the ending record count; entries after it are never listed, whatever
    // bytes follow.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const TPboEntry& e : ReadHeader(c.archive).entries)
            names.push_back(e.Name);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(PboHeaderVariants, AnExtensionLongerThanTheLimitIsRefused)
{
    // Together with the record, "k" and its zero byte, the value's zero and the closing zero, this
    // value makes an extension of exactly kMaxHeaderExtensionSize bytes. One more 'v', as in the
    // first case, goes one byte over.
    const std::string longest(kMaxHeaderExtensionSize - 21 - 2 - 2, 'v');
    std::string many = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes();
    // Each step adds a property with key "k" and an empty value, 3 bytes. The loop stops only once
    // the bytes pass the limit, so the closing zero added in the case comes after the limit is
    // already passed.
    while (many.size() <= kMaxHeaderExtensionSize)
        many += std::string("k\0\0", 3);
    const struct {
        const char* what;
        std::string extension;
    } cases[] = {
        {"one text too long", Extension({{"k", (longest + "v").c_str()}})},
        {"a text that never ends", PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes() + "k\0" +
                                       std::string(2 * kMaxHeaderExtensionSize, 'v')},
        {"short texts, too many of them", many + '\0'},
    };
    // All three ways past the limit end with the same error: one overlong text, a text with no
    // zero byte at all, or many short texts.
    for (const auto& c : cases) {
        try {
            ReadHeader(c.extension + PboBuilder().Entry("a.txt", "a").End().Bytes());
            ADD_FAILURE() << c.what;
        } catch (const PboError& e) {
            EXPECT_EQ(std::string(e.what()), "Header extension longer than 65536 bytes in test.pbo") << c.what;
        }
    }
}

TEST(PboHeaderVariants, AHundredThousandEntriesAreRead)
{
    // Every entry has no data, so only the header grows. The last name checks that order is kept
    // across all 100,000 entries.
    PboBuilder archive;
    for (int i = 0; i < 100000; ++i)
        archive.Entry("data\\file" + std::to_string(i) + ".paa", "");
    const PboHeader header = ReadHeader(archive.End().Bytes());
    ASSERT_EQ(header.entries.size(), 100000u);
    EXPECT_EQ(header.entries.back().Name, "data\\file99999.paa");
}

TEST(PboHeaderVariants, AnArchiveEndingInsideItsExtensionCannotBeRead)
{
    // The extension is 33 bytes: the 21-byte record, then "prefix" and its zero up to 28, then
    // "abc" and its zero up to 32, then the closing zero.
    const std::string whole = Extension({{"prefix", "abc"}}) + PboBuilder().End().Bytes();
    // The cuts fall after the record, inside the key, after the key and after the value. All of
    // them stop short of the closing zero, and each gives the generic damage error, not the limit
    // error and not a partial result.
    for (std::size_t cut : {std::size_t{21}, std::size_t{24}, std::size_t{28}, std::size_t{32}}) {
        try {
            ReadHeader(whole.substr(0, cut));
            ADD_FAILURE() << "read a header cut at " << cut;
        } catch (const PboError& e) {
            EXPECT_STREQ(e.what(), "Not a PBO archive, or damaged: test.pbo") << cut;
        }
    }
}

TEST(PboHeaderVariants, TellsStoredCompressedAndUnknownEntriesApart)
{
    // In these cases Cprs counts as compressed only when the original size differs from the stored
    // one, so Cprs with 10 and 10 counts as stored. None ignores its original size of 99.
    const struct {
        std::uint32_t method;
        std::uint32_t originalSize;
        std::int32_t dataSize;
        bool compressed;
        bool known;
        std::uint64_t unpacked;
        const char* text;
    } cases[] = {
        {kPackingMethodNone, 0, 10, false, true, 10, "none"},
        {kPackingMethodNone, 99, 10, false, true, 10, "none"},
        {kPackingMethodCprs, 99, 10, true, true, 99, "Cprs"},
        {kPackingMethodCprs, 10, 10, false, true, 10, "Cprs"},
        {0x456E636F, 10, 10, false, false, 10, "Enco"},
        {kPackingMethodVers, 0, 0, false, false, 0, "Vers"},
        {0x01020304, 0, 4, false, false, 4, "0x01020304"},
    };
    // Only none and Cprs are known. Vers counts as unknown for an entry, and an unknown method's
    // unpacked size is just its stored size.
    for (const auto& c : cases) {
        TPboEntry entry;
        entry.PackingMethod = c.method;
        entry.OriginalSize = c.originalSize;
        entry.DataSize = c.dataSize;
        EXPECT_EQ(IsCompressed(entry), c.compressed) << c.text;
        EXPECT_EQ(IsKnownPackingMethod(entry), c.known) << c.text;
        EXPECT_EQ(UnpackedSize(entry), c.unpacked) << c.text;
        // The method text for 0x01020304 is its hexadecimal form.
        EXPECT_EQ(PackingMethodText(c.method), c.text);
    }
}

// --- The trailer ---

TEST(PboTrailerVariants, TellsWhatFollowsTheDataArea)
{
    // The archive has no trailer, so its whole length is where the data area ends. That dataEnd is
    // used for every case.
    const std::string archive = Extension({{"prefix", "p"}}) + PboBuilder().Entry("a.txt", "abc").End().Bytes();
    const std::uint64_t dataEnd = archive.size();
    std::string forged = WithSha1Trailer(archive);
    // Flipping one bit of the last digest byte keeps the layout of a SHA-1 trailer while the hash
    // no longer fits.
    forged.back() = static_cast<char>(forged.back() ^ 1);
    // The kind follows from layout alone. Any 21 bytes that start with a zero are Kind::Sha1
    // whether or not the hash matches, and anything else after the data area is Kind::Other. When
    // the archive is cut short by 2 bytes there is no trailer, and missing counts the 2 bytes the
    // data area lacks.
    const struct {
        const char* what;
        std::string bytes;
        PboTrailer::Kind kind;
        std::uint64_t size;
        bool matches;
        std::uint64_t missing;
    } cases[] = {
        {"nothing", archive, PboTrailer::Kind::None, 0, false, 0},
        {"a matching SHA-1", WithSha1Trailer(archive), PboTrailer::Kind::Sha1, 21, true, 0},
        {"a SHA-1 of other bytes", forged, PboTrailer::Kind::Sha1, 21, false, 0},
        {"an older 5-byte trailer", archive + std::string("\0\0\0\0\1", 5), PboTrailer::Kind::Other, 5, false, 0},
        {"21 bytes not starting with zero", archive + std::string(21, 'x'), PboTrailer::Kind::Other, 21, false, 0},
        {"a data area cut short", archive.substr(0, archive.size() - 2), PboTrailer::Kind::None, 0, false, 2},
    };
    for (const auto& c : cases) {
        const PboTrailer trailer = ReadTrailer(c.bytes, dataEnd);
        EXPECT_EQ(trailer.kind, c.kind) << c.what;
        EXPECT_EQ(trailer.size, c.size) << c.what;
        EXPECT_EQ(trailer.sha1Matches, c.matches) << c.what;
        EXPECT_EQ(trailer.missing, c.missing) << c.what;
    }
}

// --- Unpacking ---

class UnpackVariants : public ::testing::Test {
protected:
    // Writes the bytes as mod.pbo in the temporary folder and unpacks it. The files come out in
    // the folder that Output() names.
    UnpackOutcome Unpack(const std::string& bytes)
    {
        test::WriteFile(archive_, bytes);
        return UnpackPbo(archive_, display_);
    }
    std::string Output() const { return folder_ / "mod"; }

    // folder_ is declared first because archive_'s initializer uses it. Members are built in
    // declaration order, so swapping the two would read a folder not yet constructed.
    TempFolder folder_;
    std::string archive_ = folder_ / "mod.pbo";
    FakeDisplay display_;
};

// 22 bytes in 20, with back-references, the first of them reaching before
// the start of the output. (Were the two sizes equal, the entry would count
// as stored.)
const std::string kColdWar = "     Cold Cold War War";
// The pieces unpack to 5 + 4 + 5 + 4 + 4 = 22 bytes. The first reference reaches before the start
// and gives the five leading spaces of kColdWar.
const std::string kColdWarPacked =
    LzssStream().Ref(2, 5).Literal("Cold").Ref(5, 5).Literal(" War").Ref(4, 4).WithChecksumOf(kColdWar);

TEST_F(UnpackVariants, WritesCompressedEntriesUnpackedBesideStoredOnes)
{
    // same.txt is Cprs with original and stored size both 4, so it is written as its stored bytes.
    // The closing record uses Cprs with zero fields and ends the header like any empty name.
    const std::string body = Extension({{"prefix", "x\\mod"}, {"version", "1"}}) +
                             PboBuilder()
                                 .Record("maps\\cold.txt", kPackingMethodCprs, 22, 0, 0, kColdWarPacked.size())
                                 .Data(kColdWarPacked)
                                 .Entry("plain.txt", "plain")
                                 .Record("same.txt", kPackingMethodCprs, 4, 0, 0, 4)
                                 .Data("same")
                                 .Record("", kPackingMethodCprs, 0, 0, 0, 0)
                                 .Bytes();
    const UnpackOutcome outcome = Unpack(WithSha1Trailer(body));
    EXPECT_EQ(FilesBelow(Output()), (std::map<std::string, std::string>{
                                        {"maps/cold.txt", kColdWar}, {"plain.txt", "plain"}, {"same.txt", "same"}}));
    EXPECT_EQ(outcome.filesUnpacked, 3u);
    // 31 is 22 + 5 + 4, the unpacked sizes. The compressed entry counts as its 22 bytes, not its
    // packed 20, in both the total and the progress maximum.
    EXPECT_EQ(outcome.bytesWritten, 31u);
    EXPECT_EQ(display_.progressMax, 31u);
    EXPECT_EQ(display_.result, "Unpacked files: 3\tTotal size: 31 bytes");
    EXPECT_EQ(AsString(outcome.headerExtension), Extension({{"prefix", "x\\mod"}, {"version", "1"}}));
    EXPECT_TRUE(outcome.sha1Trailer);
}

// What a patch relies on: packing the unpacked folder again with the
// outcome's extension and trailer gives the archive back its own form, the
// compressed entry now stored, and a SHA-1 that matches the new bytes.
TEST_F(UnpackVariants, APackWithTheOutcomesExtensionAndTrailerKeepsTheArchivesForm)
{
    const std::string extension = Extension({{"prefix", "x\\mod"}, {"version", "1"}});
    const std::string body = extension + PboBuilder()
                                             .Record("cold.txt", kPackingMethodCprs, 22, 0, 0, kColdWarPacked.size())
                                             .Data(kColdWarPacked)
                                             .Entry("plain.txt", "plain")
                                             .End()
                                             .Bytes();
    const UnpackOutcome outcome = Unpack(WithSha1Trailer(body));
    const std::string repacked = folder_ / "repacked.pbo";
    PackOptions options;
    options.createBackups = false;
    // The extension bytes go in unchanged, and a trailer is asked for only when the unpacked
    // archive had one.
    options.headerExtension = outcome.headerExtension;
    options.sha1Trailer = outcome.sha1Trailer ? Sha1Trailer::Always : Sha1Trailer::Never;
    PackFolder(Output(), repacked, display_, options);

    const std::string bytes = test::ReadFile(repacked);
    // The repacked cold.txt is expected as a stored entry holding its 22 unpacked bytes.
    const std::string expected = extension + PboBuilder().Entry("cold.txt", kColdWar).Entry("plain.txt", "plain").End().Bytes();
    EXPECT_EQ(bytes, WithSha1Trailer(expected));
    const PboTrailer trailer = ReadTrailer(bytes, expected.size());
    EXPECT_EQ(trailer.kind, PboTrailer::Kind::Sha1);
    EXPECT_TRUE(trailer.sha1Matches);
}

// Stored bytes after a stream's checksum belong to no output: they are read
// past, and the next entry starts after them.
TEST_F(UnpackVariants, SkipsStoredBytesAfterTheChecksum)
{
    // abcd unpacks to 8 bytes: the literal "abcd" and a 4-byte reference repeating it.
    const std::string abcd = LzssStream().Literal("abcd").Ref(4, 4).WithChecksumOf("abcdabcd");
    for (std::size_t padding : {std::size_t{1}, std::size_t{5}, std::size_t{8192}, std::size_t{300000}}) {
        const std::string padded = kColdWarPacked + std::string(padding, 'P');
        // The record's stored size includes the padding, so the reader must move past all of it
        // for abcd.txt and tail.txt to come out right.
        const UnpackOutcome outcome = Unpack(WithSha1Trailer(
            PboBuilder()
                .Record("cold.txt", kPackingMethodCprs, 22, 0, 0, static_cast<std::uint32_t>(padded.size()))
                .Data(padded)
                .Record("abcd.txt", kPackingMethodCprs, 8, 0, 0, abcd.size())
                .Data(abcd)
                .Entry("tail.txt", "tail")
                .End()
                .Bytes()));
        EXPECT_EQ(FilesBelow(Output()), (std::map<std::string, std::string>{
                                            {"cold.txt", kColdWar}, {"abcd.txt", "abcdabcd"}, {"tail.txt", "tail"}}))
            << padding;
        // 34 is 22 + 8 + 4, so none of the padding is written to any file.
        EXPECT_EQ(outcome.bytesWritten, 34u) << padding;
        EXPECT_TRUE(outcome.sha1Trailer) << padding;
    }
}

TEST_F(UnpackVariants, KeepsTheProductHeaderAndKnowsWhenThereIsNoSha1Trailer)
{
    // The five bytes after the data area are not 21 bytes starting with zero, so no SHA-1 trailer
    // is reported. The entry still unpacks, and the product header is kept byte for byte.
    const UnpackOutcome outcome =
        Unpack(test::ResistanceProductHeader() + PboBuilder().Entry("a.txt", "abc").End().Bytes() + "\1\2\3\4\5");
    EXPECT_EQ(FilesBelow(Output()), (std::map<std::string, std::string>{{"a.txt", "abc"}}));
    EXPECT_EQ(AsString(outcome.headerExtension), test::ResistanceProductHeader());
    EXPECT_FALSE(outcome.sha1Trailer);
}

// The trailer is what follows the data area, all of it: 21 bytes that begin
// with a zero byte. Bytes that only end in what looks like a trailer, or
// begin with one and go on, are another trailer, which a repack drops.
TEST_F(UnpackVariants, TakesOnlyTheWholeTailForASha1Trailer)
{
    const std::string body = PboBuilder().Entry("a.txt", "abc").End().Bytes();
    const std::string sha1 = WithSha1Trailer(body);
    // The data area ends 21 bytes before the end of the reader's first
    // buffer, so that the 22nd byte after it comes only with a second read.
    const std::size_t header = std::string("a.txt").size() + 1 + 20 + 21;
    const std::string acrossBuffers =
        PboBuilder().Entry("a.txt", std::string(kIoBufferSize - 21 - header, 'a')).End().Bytes();
    // The a.txt record is 5 + 1 + 20 = 26 bytes and the ending record is 21, 47 in all. With
    // kIoBufferSize − 21 − 47 data bytes, the archive is kIoBufferSize − 21 long, which is what
    // this asserts.
    ASSERT_EQ(acrossBuffers.size() + 21, kIoBufferSize);
    // Only a tail of exactly 21 bytes starting with zero counts. A zero followed by 20 'x' bytes
    // counts even though no hash matches, while tails of 20 or 22 bytes do not. A trailer hashed
    // over the body plus 'x' starts one byte too late.
    const struct {
        const char* what;
        std::string archive;
        bool sha1Trailer;
    } cases[] = {
        {"nothing", body, false},
        {"a SHA-1 trailer and one byte more, past the first buffer", WithSha1Trailer(acrossBuffers) + 'x', false},
        {"a SHA-1 trailer that ends the first buffer", WithSha1Trailer(acrossBuffers), true},
        {"a matching SHA-1", sha1, true},
        {"a zero byte and 20 other bytes", body + '\0' + std::string(20, 'x'), true},
        {"a SHA-1 trailer and one byte more", sha1 + 'x', false},
        {"one byte, then 21 that look like a trailer", WithSha1Trailer(body + 'x'), false},
        {"a zero byte and 19 bytes", body + '\0' + std::string(19, 'x'), false},
        {"an older 5-byte trailer", body + std::string("\0\0\0\0\1", 5), false},
    };
    // In every case the single entry unpacks; only the trailer flag changes.
    for (const auto& c : cases) {
        const UnpackOutcome outcome = Unpack(c.archive);
        EXPECT_EQ(outcome.filesUnpacked, 1u) << c.what;
        EXPECT_EQ(outcome.sha1Trailer, c.sha1Trailer) << c.what;
    }
}

// A compressed entry moves the progress like a stored entry of its unpacked
// size: one step per 8,192 bytes and one for the rest, which may be nothing.
TEST_F(UnpackVariants, CountsACompressedEntryInBlocksOfItsUnpackedBytes)
{
    // 20000 is two 8,192-byte blocks and a rest of 3,616, which makes three pumps. 8192 is one
    // block and an empty rest, two pumps. 10 is a rest alone, one pump.
    const struct {
        std::size_t size;
        std::vector<std::uint64_t> positions;  // progress at each pump
    } cases[] = {
        {20000, {0, 0, 20000}},  // 8,192 and 16,384 are not divisible by 5
        {8192, {0, 0}},
        {10, {10}},
    };
    for (const auto& c : cases) {
        // One literal, then runs of up to 18 bytes.
        LzssStream stream;
        // The stream starts with a literal 'z', and references then repeat it up to the entry's
        // size.
        stream.Literal("z");
        std::size_t made = 1;
        for (; made < c.size; made += std::min<std::size_t>(18, c.size - made))
            stream.Ref(1, static_cast<unsigned>(std::max<std::size_t>(3, std::min<std::size_t>(18, c.size - made))));
        const std::string packed = stream.WithChecksumOf(std::string(c.size, 'z'));
        std::vector<std::uint64_t> positions;
        test::TempFolder::Remove(Output());  // removing an old folder would add pumps
        display_ = FakeDisplay();
        // Records the progress the display holds at each pump. The vector's length is therefore
        // the number of pumps, and its values show where the progress stood at each.
        display_.onPump = [&](int) { positions.push_back(display_.progress); };
        const UnpackOutcome outcome = Unpack(
            PboBuilder().Record("big.bin", kPackingMethodCprs, c.size, 0, 0, packed.size()).End().Data(packed).Bytes());
        EXPECT_EQ(test::ReadFile(Output() + "/big.bin"), std::string(c.size, 'z')) << c.size;
        EXPECT_EQ(outcome.bytesWritten, c.size);
        EXPECT_EQ(positions, c.positions) << c.size;
    }
}

TEST_F(UnpackVariants, AWrongChecksumEndsTheRunNamingTheEntry)
{
    // The checksum is set by hand instead of computed from "abcdabcd", so it does not fit the 8
    // unpacked bytes.
    const std::string packed = LzssStream().Literal("abcd").Ref(4, 4).WithChecksum(12345);
    try {
        Unpack(PboBuilder()
                   .Entry("first.txt", "1")
                   .Record("bad.txt", kPackingMethodCprs, 8, 0, 0, packed.size())
                   .Data(packed)
                   .Entry("after.txt", "2")
                   .End()
                   .Bytes());
        ADD_FAILURE() << "no error";
    } catch (const PboError& e) {
        // No folder stood there: what was unpacked takes its place, the
        // damaged entry's file as far as it could be read.
        EXPECT_EQ(std::string(e.what()), "Checksum mismatch of the compressed data for entry bad.txt in " + archive_ +
                                             "; the folder " + Output() +
                                             " holds only what was unpacked before the damage: 1 entry, and what "
                                             "could be read of bad.txt");
    }
    // first.txt stays complete, while after.txt, which follows the damaged entry, is never
    // written: the run stops at bad.txt.
    EXPECT_EQ(test::ReadFile(Output() + "/first.txt"), "1");
    EXPECT_FALSE(test::Exists(Output() + "/after.txt"));
}

TEST_F(UnpackVariants, CorruptCompressedDataEndsTheRunNamingTheEntry)
{
    // cut is a sound stream for "abcd" only. zero holds a reference with offset 0 after two
    // literals.
    const std::string cut = LzssStream().Literal("abcd").WithChecksumOf("abcd");
    const std::string zero = LzssStream().Literal("ab").Ref(0, 3).WithChecksum(0);
    // Found past the end before anything is written, the entry leaves no
    // folder; found while it is expanded, its file stays as far as it went.
    const std::string partly = "; the folder " + Output() +
                               " holds only what was unpacked before the damage: 0 entries, and what could be read "
                               "of c.txt";
    // In the first case the record claims 30 stored bytes but only 5 follow, which is found before
    // unpacking starts. In the second the stream holds 4 bytes where 9 unpacked bytes are claimed.
    // In the third the offset-0 reference is refused as corrupt.
    const struct {
        std::string archive;
        const char* message;
        std::string note;
    } cases[] = {
        {PboBuilder().Record("c.txt", kPackingMethodCprs, 9, 0, 0, 30).End().Data(cut.substr(0, 5)).Bytes(),
         "Read beyond end of file for entry c.txt in ", ""},
        {PboBuilder().Record("c.txt", kPackingMethodCprs, 9, 0, 0, 6).End().Data(cut).Bytes(),
         "Compressed data ends early for entry c.txt in ", partly},
        {PboBuilder().Record("c.txt", kPackingMethodCprs, 5, 0, 0, zero.size()).End().Data(zero).Bytes(),
         "Corrupt compressed data for entry c.txt in ", partly},
    };
    for (const auto& c : cases) {
        // Each case starts with no output folder, so its presence afterwards shows only what this
        // case left.
        TempFolder::Remove(Output());
        try {
            Unpack(c.archive);
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const TarnwellError& e) {
            EXPECT_EQ(std::string(e.what()), c.message + archive_ + c.note);
        }
        // The folder exists exactly when the message carries the note about what it holds.
        EXPECT_EQ(test::Exists(Output()), !c.note.empty()) << c.message;
    }
}

// A converter as the config one is, without the config library: entries
// that begin with "CONV" are written in capitals, "*.in" as "*.out"; one
// holding "bad" does not convert.
class CapitalsConverter : public EntryConverter {
public:
    // The head alone decides whether an entry converts, and only a head equal to "CONV" does. So
    // "CON" and "conv" in the test below stay as stored.
    bool Converts(std::span<const std::byte> head) const override
    {
        return std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) == "CONV";
    }
    // Only a trailing ".in" is swapped for ".out". Any other path, such as c.txt, keeps its name
    // even though its content converts.
    std::string ConvertedPath(const std::string& path) const override
    {
        return path.ends_with(".in") ? path.substr(0, path.size() - 3) + ".out" : path;
    }
    // Throwing here is the refusal that the unpacker turns into a note, keeping the entry's stored
    // bytes.
    std::string Convert(std::span<const std::byte> bytes, const std::string& entryName) const override
    {
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.find("bad") != std::string::npos)
            throw PboError("does not convert: " + entryName);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
};

TEST_F(UnpackVariants, AConverterWritesTheEntriesItTakesInTheirOtherForm)
{
    // This is 14 bytes beyond kSmallEntryLimit, so a stored entry past that limit also goes
    // through the converter.
    const std::string big = "CONV" + std::string(kSmallEntryLimit + 10, 'b');
    const std::string cold = "CONVcold";
    const std::string coldPacked = LzssStream().Literal(cold).WithChecksumOf(cold);
    struct Case {
        const char* name;
        PboBuilder archive;
        std::map<std::string, std::string> files;
        std::vector<std::string> notes;
        std::uint64_t filesUnpacked;
    };
    // Converted names are checked against the archive's names without regard to letter case, so
    // x.in would become x.out and meet X.OUT. It therefore stays as stored, with a note. When two
    // entries share one name, both count as unpacked and the last one's converted bytes remain.
    const Case cases[] = {
        {"stored, small and large, renamed or not",
         PboBuilder().Entry("a.in", "CONVabc").Entry("b.txt", "plain").Entry("c.txt", "CONVc").Entry("big.in", big)
             .Entry("short.in", "CON").Entry("d.in", "conv").End(),
         {{"a.out", "CONVABC"}, {"b.txt", "plain"}, {"c.txt", "CONVC"},
          {"big.out", "CONV" + std::string(big.size() - 4, 'B')}, {"short.in", "CON"}, {"d.in", "conv"}},
         {}, 6},
        {"compressed",
         PboBuilder().Record("maps\\cold.in", kPackingMethodCprs, cold.size(), 0, 0, coldPacked.size())
             .Data(coldPacked).End(),
         {{"maps/cold.out", "CONVCOLD"}}, {}, 1},
        {"the new name taken, letter case aside: both as stored",
         PboBuilder().Entry("x.in", "CONVx").Entry("X.OUT", "other").Entry("y.in", "CONVy").End(),
         {{"x.in", "CONVx"}, {"X.OUT", "other"}, {"y.out", "CONVY"}},
         {"Entry x.in kept as stored: the archive holds X.OUT as well"}, 3},
        {"one that does not convert: as stored",
         PboBuilder().Entry("bad.in", "CONVbad").Entry("good.in", "CONVgood").End(),
         {{"bad.in", "CONVbad"}, {"good.out", "CONVGOOD"}}, {"Entry bad.in kept as stored: does not convert: bad.in"},
         2},
        {"of two entries of one name the last", PboBuilder().Entry("a.in", "CONVfirst").Entry("a.in", "CONVlast").End(),
         {{"a.out", "CONVLAST"}}, {}, 2},
    };
    const CapitalsConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(archive_, c.archive.Bytes());
        // The converter is passed as a pointer. The earlier tests call without one and get every
        // entry as stored.
        const UnpackOutcome outcome = UnpackPbo(archive_, display_, &converter);
        EXPECT_EQ(FilesBelow(Output()), c.files);
        EXPECT_EQ(outcome.notes, c.notes);
        EXPECT_EQ(outcome.filesUnpacked, c.filesUnpacked);
    }
    // A compressed entry that claims far more than its stream holds ends the
    // unpack with the unpacker's own error, never a huge allocation.
    const std::string claimed = LzssStream().Literal("CONVx").WithChecksumOf("CONVx");
    // The record claims 0xFFFFFFF0 unpacked bytes for a stream that yields five.
    test::WriteFile(archive_, PboBuilder()
                                  .Record("huge.in", kPackingMethodCprs, 0xFFFFFFF0u, 0, 0, claimed.size())
                                  .Data(claimed)
                                  .End()
                                  .Bytes());
    EXPECT_THROW(UnpackPbo(archive_, display_, &converter), PboError);
}

// The packer's step over the scanned entries: what it renames and gives
// bytes of its own goes in so; what it throws leaves the old archive.
TEST_F(UnpackVariants, APackStepChangesEntriesBeforeAnythingIsWritten)
{
    test::WriteFile(folder_ / "src/a.in", "abc");
    test::WriteFile(folder_ / "src/sub/b.txt", "b");
    // The content of $PBOPREFIX$ becomes the prefix property, the one property the step sees. The
    // file is not packed itself, so filesPacked is 2.
    test::WriteFile(folder_ / "src/$PBOPREFIX$", "x\\mod");
    const std::string target = folder_ / "src.pbo";
    std::vector<PboProperty> seen;
    PackOptions options = NoBackups();
    // The step changes the scanned items in place. The name, byte buffer, size and DataSize are
    // set together so that the entry's record and its data agree.
    options.transformEntries = [&seen](PackScan& scan, const std::vector<PboProperty>& properties) {
        seen = properties;
        for (PackItem& item : scan.PackEntries) {
            if (item.entry.Name == "a.in") {
                item.entry.Name = "a.out";
                item.bytes = std::make_shared<const std::string>(20000, 'A');
                item.size = item.bytes->size();
                item.entry.DataSize = static_cast<std::int32_t>(item.size);
            }
        }
    };
    const PackOutcome outcome = PackFolder(folder_ / "src", target, display_, options);
    EXPECT_EQ(outcome.filesPacked, 2u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, "x\\mod");
    const std::string extension = Extension({{"prefix", "x\\mod"}});
    const std::string packed = test::ReadFile(target);
    EXPECT_EQ(packed, WithSha1Trailer(extension + PboBuilder()
                                                      .Entry("a.out", std::string(20000, 'A'))
                                                      .Entry("sub\\b.txt", "b")
                                                      .End()
                                                      .Bytes()));
    // 20001 is the 20,000 replacement bytes plus the 1 byte of b.txt. Progress follows the bytes
    // the step supplied, not the 3 bytes of a.in.
    EXPECT_EQ(display_.progressMax, 20001u);

    // A step that throws must stop the pack before the target is touched.
    options.transformEntries = [](PackScan&, const std::vector<PboProperty>&) {
        throw PboError("config.cpp, line 2: no");
    };
    EXPECT_THROW(PackFolder(folder_ / "src", target, display_, options), PboError);
    EXPECT_EQ(test::ReadFile(target), packed);
    // The four files are src.pbo and the three sources, so the failed pack added nothing.
    EXPECT_EQ(FilesBelow(folder_.Path()).size(), 4u);  // no temporary file beside it
}

TEST_F(UnpackVariants, AnUnknownMethodIsRefusedBeforeAnythingIsWritten)
{
    // A file from an earlier run lies in the output folder. After the refusal it is the only file
    // there, so first.txt, which comes before the unknown entry, was not written either.
    test::WriteFile(Output() + "/old.txt", "from an earlier run");
    try {
        Unpack(PboBuilder()
                   .Entry("first.txt", "1")
                   .Record("secret.sqf", 0x456E636F, 4, 0, 0, 4)
                   .Data("xxxx")
                   .End()
                   .Bytes());
        ADD_FAILURE() << "no error";
    } catch (const PboError& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown packing method Enco for entry secret.sqf in " + archive_);
    }
    EXPECT_EQ(FilesBelow(Output()), (std::map<std::string, std::string>{{"old.txt", "from an earlier run"}}));
}

// An archive cut at every offset: the run ends normally with what could be
// read, or with a clean engine error; never a crash or a file it did not name.
TEST_F(UnpackVariants, AnArchiveCutAnywhereEndsCleanly)
{
    // The archive has an extension, a compressed entry, a stored entry in a subfolder and a SHA-1
    // trailer, so the cuts fall in every part of it.
    const std::string whole = WithSha1Trailer(Extension({{"prefix", "x\\cut"}, {"version", "2"}}) +
                                              PboBuilder()
                                                  .Record("cold.txt", kPackingMethodCprs, 22, 0, 0, kColdWarPacked.size())
                                                  .Data(kColdWarPacked)
                                                  .Entry("dir/plain.txt", "plain bytes")
                                                  .End()
                                                  .Bytes());
    const std::map<std::string, std::string> full = {{"cold.txt", kColdWar},
                                                     {"dir/plain.txt", "plain bytes"}};
    int errors = 0;
    // Every length from 0 up to the whole archive is tried, the whole one included.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::string bytes = whole.substr(0, cut);
        try {
            const UnpackOutcome outcome = Unpack(bytes);
            for (const auto& [name, content] : FilesBelow(Output())) {
                // Any file written must have one of the two names and hold a prefix of its full
                // content.
                ASSERT_TRUE(full.count(name)) << cut << ": " << name;
                EXPECT_EQ(content, full.at(name).substr(0, content.size())) << cut << ": " << name;
            }
            // Only the uncut archive ends in its whole trailer.
            EXPECT_EQ(outcome.sha1Trailer, cut == whole.size()) << cut;
        } catch (const TarnwellError&) {
            ++errors;
        }
        // A header that cannot be read gives a default PboHeader, so the trailer is still read for
        // every cut.
        const PboHeader header = [&] {
            try {
                return ReadHeader(bytes);
            } catch (const TarnwellError&) {
                return PboHeader{};
            }
        }();
        const PboTrailer trailer = ReadTrailer(bytes, header.dataOffset + header.dataSize);
        // A matching SHA-1 trailer is found only at full length, because every shorter cut lacks
        // some of its bytes.
        EXPECT_EQ(trailer.kind == PboTrailer::Kind::Sha1 && trailer.sha1Matches, cut == whole.size()) << cut;
    }
    // At least one cut must end in an error, so the loop checks errors as well as partial results.
    EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace tarnwell
