/*
 * Tests the PBO header writer and reader, the rule that turns an entry name into a path inside the
 * output folder, the order used to compare names, recognition of the product header and the output
 * folder taken from an archive path. Header tests build archives in memory with PboBuilder and
 * read them through a MemorySource behind a BufferedReader, so no file is touched. The
 * IsResistancePbo test writes real files into a temporary folder instead. A damaged header must
 * raise PboError, whose message names the reader's file name.
 */
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

using test::PboBuilder;

// The reader gets the name "test.pbo", which the damaged-header messages below must repeat. Its
// buffer size of 64 is far below the 300-byte names, so a record must be read across several
// refills.
PboHeader ReadFromBytes(const std::string& bytes, bool skipProductHeader)
{
    MemorySource source(std::as_bytes(std::span(bytes.data(), bytes.size())));
    BufferedReader reader(source, "test.pbo", 64);
    return ReadPboHeader(reader, skipProductHeader);
}

// Views the writer's bytes as a std::string so that EXPECT_EQ can compare them with string
// literals and print them.
std::string AsString(const std::vector<std::byte>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(PboHeaderWriting, OneEntryAndTheEmptyArchive)
{
    // One record: the name with its zero terminator (6 bytes), four zero 32-bit fields (16 bytes),
    // the data size 3 low byte first. Then 21 zero bytes for the terminating record, which is an
    // empty name and five zero fields.
    std::string aTxt("a.txt\0", 6);
    aTxt += std::string(16, '\0') + std::string("\x03\0\0\0", 4) + std::string(21, '\0');
    EXPECT_EQ(AsString(BuildHeader({TPboEntry{"a.txt", 3}})), aTxt);
    // An archive without entries is still the terminating record alone: 21 zero bytes.
    EXPECT_EQ(AsString(BuildHeader({})), std::string(21, '\0'));
}

TEST(PboHeaderWriting, SizeIsLittleEndian)
{
    // 70000 is 0x00011170, so the bytes are 70 11 01 00. The offset 1 + 1 + 16 skips the name "x",
    // its terminator and the four fields before the size.
    std::string header = AsString(BuildHeader({TPboEntry{"x", 70000}}));
    EXPECT_EQ(header.substr(1 + 1 + 16, 4), std::string("\x70\x11\x01\x00", 4));
}

TEST(PboHeaderReading, ReadsRecordsUpToTheTerminatingOne)
{
    // End() appends the terminating record. Reading must stop there, giving exactly two entries;
    // the second entry holds no data.
    std::string bytes = PboBuilder().Entry("data/tank.p3d", "abc").Entry("config.cpp", "").End().Bytes();
    PboHeader header = ReadFromBytes(bytes, false);
    ASSERT_EQ(header.entries.size(), 2u);
    EXPECT_EQ(header.entries[0].Name, "data\\tank.p3d");  // '/' is read as '\'
    EXPECT_EQ(header.entries[0].DataSize, 3);
    EXPECT_EQ(header.entries[1].Name, "config.cpp");
    // Without a product header in front, the resistance flag stays false even though skipping was
    // not asked for.
    EXPECT_FALSE(header.resistance);
}

TEST(PboHeaderReading, LongNamesAreReadWhole)
{
    // Two names that differ only after byte 255 stay two names.
    const std::string longName(300, 'n');
    // A third entry follows the long names, so the reader must also land on the right offset after
    // each 301-byte name.
    const std::string bytes =
        PboBuilder().Entry(longName + "a", "xy").Entry(longName + "b", "z").Entry("next", "").End().Bytes();
    PboHeader header = ReadFromBytes(bytes, false);
    ASSERT_EQ(header.entries.size(), 3u);
    EXPECT_EQ(header.entries[0].Name, longName + "a");
    EXPECT_EQ(header.entries[0].DataSize, 2);
    EXPECT_EQ(header.entries[1].Name, longName + "b");
    EXPECT_EQ(header.entries[2].Name, "next");
}

// The one rule for which file an entry is, that unpack, extract, cat and
// check share.
TEST(PathInsideOutputFolder, TakesPlainPathsAloneAndCutsTheFileName)
{
    // Expected paths are built with the host's separator, so one table serves Windows and other
    // systems.
    const char sep = kPathSeparator;
    // 200 + 1 + 100 = 301 bytes. Cutting the whole path to 255 leaves 200 'd', the separator and
    // 54 'f'. The case 254 'd' + "\x" cut to 255 ends in the separator and so gives nothing.
    const std::string deep = std::string(200, 'd') + "\\" + std::string(100, 'f');
    const struct {
        std::string name;
        std::optional<std::string> path;
    } cases[] = {
        {"config.cpp", "config.cpp"},
        {"data\\tank.p3d", std::string("data") + sep + "tank.p3d"},
        {"..\\up.txt", std::nullopt},
        {"\\rooted.txt", std::nullopt},
        {"dir\\", std::nullopt},
        {"a\\\\b", std::nullopt},  // an alias of a\b
        {".\\x", std::nullopt},     // an alias of x
        {"z\\..\\b", std::nullopt},  // an alias of b
        {"a\\.", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"...", "..."},  // a plain name on Linux; Windows takes no name ending in a dot
        {".hidden", ".hidden"},
        // Only the file name is cut: at 255 bytes, folders included.
        {std::string(300, 'n'), std::string(255, 'n')},
        {deep, std::string(200, 'd') + sep + std::string(54, 'f')},
        // A cut that leaves a separator at the end names no file.
        {std::string(254, 'd') + "\\x", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::string> expected = c.path;
#ifdef _WIN32
        // Only "..." differs between systems; every other case expects the same result everywhere.
        if (c.name == "...")
            expected = std::nullopt;
#endif
        // The name is streamed into the failure message, so a failing row can be found in the
        // table.
        EXPECT_EQ(PathInsideOutputFolder(c.name), expected) << c.name;
    }
}

// The order in which check and unpack put names side by side: one file's
// names together, a folder's paths right after the folder's own name.
TEST(ComparePathParts, SeparatorFirstLetterCaseAsAsked)
{
    const struct {
        const char* a;
        const char* b;
        bool foldCase;
        int sign;
    } cases[] = {
        {"a.txt", "a.txt", false, 0},     {"A.TXT", "a.txt", true, 0},  {"A.TXT", "a.txt", false, -1},
        {"a\\z", "a!", false, -1},        // the separator before every byte, '!' too
        {"a\\z", "a.txt", true, -1},      {"a", "a\\b", false, -1},    {"b", "a\\b", false, 1},
        {"\xE9", "\xC9", true, 1},        // letters outside ASCII keep their case
    };
    for (const auto& c : cases) {
        const int d = ComparePathParts(c.a, c.b, c.foldCase);
        // ComparePathParts may return any magnitude, so only its sign is compared: (d > 0) - (d <
        // 0) maps it to -1, 0 or 1.
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.a << " " << c.b;
        // Swapping the arguments must flip the sign, so the order is consistent both ways round
        // for every row.
        const int back = ComparePathParts(c.b, c.a, c.foldCase);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " " << c.a;
    }
}

TEST(PboHeaderReading, SizesFrom80000000AreNegative)
{
    // The last Record argument is the data size field. 0xFFFFFFFF read as a signed 32-bit value is
    // -1.
    std::string bytes = PboBuilder().Record("big", 0, 0, 0, 0, 0xFFFFFFFFu).End().Bytes();
    EXPECT_EQ(ReadFromBytes(bytes, false).entries.at(0).DataSize, -1);
}

TEST(PboHeaderReading, ProductHeaderIsSkippedWhenAsked)
{
    // The product header comes before the first record, and skipProductHeader is true, so the
    // records still read from behind it.
    std::string bytes = test::ResistanceProductHeader() + PboBuilder().Entry("a.txt", "abc").End().Bytes();
    PboHeader header = ReadFromBytes(bytes, true);
    ASSERT_EQ(header.entries.size(), 1u);
    EXPECT_TRUE(header.resistance);
}

TEST(PboHeaderReading, AnArchiveEndingInsideItsHeaderIsAnError)
{
    std::string bytes = PboBuilder().Entry("a.txt", "abc").End().Bytes();
    // The archive's header is 26 + 21 = 47 bytes. Every cut, up to 46 (one byte short of the
    // terminator's end), falls inside it.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{20}, std::size_t{46}}) {
        try {
            ReadFromBytes(bytes.substr(0, cut), false);
            ADD_FAILURE() << "cut at " << cut;
        } catch (const PboError& e) {
            // The message names "test.pbo", the name ReadFromBytes gives its reader.
            EXPECT_STREQ(e.what(), "Not a PBO archive, or damaged: test.pbo");
        }
    }
}

TEST(IsResistancePbo, RecognisesExactlyTheProductHeader)
{
    test::TempFolder tmp;
    const std::string product = test::ResistanceProductHeader();
    std::string otherEdition = product;
    // The 15 bytes at offset 29 are replaced by a text of the same length, so this file differs
    // from the product header in content but not in size.
    otherEdition.replace(29, 15, "OFP: Elite XXXX");
    const struct {
        const char* name;
        std::string bytes;
        bool expected;
    } cases[] = {
        {"exact.pbo", product, true},
        {"followed.pbo", product + PboBuilder().Entry("a", "b").End().Bytes(), true},
        {"short.pbo", product.substr(0, 45), false},
        {"other.pbo", otherEdition, false},
        {"plain.pbo", PboBuilder().Entry("a", "b").End().Bytes(), false},
        {"empty.pbo", "", false},
    };
    // Each case is written to its own file, because IsResistancePbo reads a path, not bytes.
    for (const auto& c : cases) {
        test::WriteFile(tmp / c.name, c.bytes);
        EXPECT_EQ(IsResistancePbo(tmp / c.name), c.expected) << c.name;
    }
    // A file that does not exist gives false rather than an error.
    EXPECT_FALSE(IsResistancePbo(tmp / "missing.pbo"));
}

TEST(OutputFolderOf, CutsTheExtensionOrRefuses)
{
    // The ".pbo" extension is matched in any letter case and cut. A leading dot or extra dots
    // before it stay part of the name.
    EXPECT_EQ(OutputFolderOf("/mods/tanks.pbo"), "/mods/tanks");
    EXPECT_EQ(OutputFolderOf("/mods/Tanks.PBO"), "/mods/Tanks");
    EXPECT_EQ(OutputFolderOf("tanks.Pbo"), "tanks");
    EXPECT_EQ(OutputFolderOf("/mods/.hidden.pbo"), "/mods/.hidden");
    EXPECT_EQ(OutputFolderOf("/mods/....pbo"), "/mods/...");
    // What remains after ".pbo" must be a name other than empty, "." or "..". For example, "..pbo"
    // leaves "." and "...pbo" leaves "..", and "/mods/.pbo" leaves an empty last part.
    for (const char* bad : {"/mods/tanks.zip", "/mods/tanks", "/mods/.pbo", ".pbo", "pbo", "/mods/x.pbo.bak", "",
                            // the output folder would be the archive's own folder or its parent
                            "..pbo", "...pbo", "/mods/..pbo", "/mods/...PBO", "sub/...pbo", "/..pbo"})
        EXPECT_THROW(OutputFolderOf(bad), PboError) << bad;
}

}  // namespace
}  // namespace tarnwell
