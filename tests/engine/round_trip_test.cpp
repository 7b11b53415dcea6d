// Packing a folder and unpacking the archive gives the same files back, and
// the same folder always gives the same archive. An archive cut anywhere
// unpacks cleanly or ends with a clean error.

#include "engine/errors.h"
#include "engine/packer.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::DescribeTree;
using test::FakeDisplay;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Deterministic filler: each seed gives its own byte sequence, the same on every call, with each
// byte taken from bits 16 to 23 of a linear congruential state. Files thus differ from one
// another, and runs compare byte for byte.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Covers empty files, sizes around the 8192-byte copy block, a file over 3 MiB, a nested empty
// file, and names with spaces, brackets, a leading dot, upper case and non-ASCII bytes.
TEST(RoundTrip, ATreeComesBackByteForByte)
{
    TempFolder tmp;
    const std::string src = tmp / "addon";
    const struct {
        const char* name;
        std::size_t size;
    } files[] = {
        {"config.cpp", 120},
        {"empty.txt", 0},
        {"data/8191.bin", 8191},
        {"data/8192.bin", 8192},
        {"data/8193.bin", 8193},
        {"data/deep/er/still/empty", 0},
        {"data/deep/big.paa", 100000},
        {"data/deep/bigger.paa", 3 * 1024 * 1024 + 7},
        {"odd names/with space [1] #x.sqf", 33},
        {"odd names/.dotfile", 5},
        {"odd names/\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.hpp", 7},
        {"odd names/UPPER.TXT", 9},
    };
    // Seeds count up from 1 in list order, so no two files share content.
    unsigned seed = 1;
    for (const auto& f : files)
        WriteFile(src + "/" + f.name, Pattern(f.size, seed++));
    const std::string before = DescribeTree(src);

    FakeDisplay display;
    PackFolder(src, tmp / "addon.pbo", display, {});
    const std::string firstArchive = ReadFile(tmp / "addon.pbo");
    // Moving the source aside lets the unpack recreate addon from the archive alone, while the
    // original stays for the byte comparison.
    fs::rename(src, tmp / "original");
    UnpackPbo(tmp / "addon.pbo", display);
    EXPECT_EQ(DescribeTree(src), before);
    for (const auto& f : files)
        EXPECT_EQ(ReadFile(src + "/" + f.name), ReadFile(tmp / "original/" + f.name)) << f.name;

    // Packing the unpacked folder again gives the very same archive.
    PackFolder(src, tmp / "again.pbo", display, {});
    EXPECT_EQ(ReadFile(tmp / "again.pbo"), firstArchive);
}

// Unpacks an archive that starts with the product header, then packs the result back over the same
// path without backups. The new archive equals the builder's bytes alone, so the header is not
// carried into the packed archive.
TEST(RoundTrip, AnArchiveWithTheProductHeaderPacksBackWithoutIt)
{
    TempFolder tmp;
    WriteFile(tmp / "r.pbo",
              test::ResistanceProductHeader() + test::PboBuilder().Entry("a.txt", "abc").End().Bytes());
    FakeDisplay display;
    UnpackPbo(tmp / "r.pbo", display);
    PackFolder(tmp / "r", tmp / "r.pbo", display, NoBackups());
    EXPECT_EQ(ReadFile(tmp / "r.pbo"), test::PboBuilder().Entry("a.txt", "abc").End().Bytes());
}

// Writes every prefix of one archive, from empty to whole, and unpacks each. Only the whole one
// may succeed; each shorter one must throw TarnwellError with the exact message for where it was
// cut.
TEST(TruncationSweep, EveryCutEndsCleanly)
{
    const std::string full = test::ResistanceProductHeader() + test::PboBuilder()
                                                                   .Entry("a.txt", "alpha")
                                                                   .Entry("dir\\b.bin", Pattern(300, 3))
                                                                   .Entry("..\\skip.txt", "skip")
                                                                   .Entry("c.txt", "")
                                                                   .End()
                                                                   .Bytes();
    // Everything but the entries' data, product header included. The data end the archive: 5, 300,
    // 4 and 0 bytes, in entry order.
    const std::size_t headerSize = full.size() - 5 - 300 - 4;
    TempFolder tmp;
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        TempFolder::Remove(tmp / "cut");
        WriteFile(tmp / "cut.pbo", full.substr(0, cut));
        FakeDisplay display;
        // The first entry whose bytes the cut reaches ends the run, even
        // one that would be passed over.
        const char* cutEntry = cut < headerSize           ? nullptr
                               : cut < headerSize + 5     ? "a.txt"
                               : cut < headerSize + 305   ? "dir\\b.bin"
                               : cut < full.size()        ? "..\\skip.txt"
                                                          : "";
        // With no folder there before, the entries before the cut take its
        // place, and the message says how many.
        const int before = cut < headerSize + 5 ? 0 : cut < headerSize + 305 ? 1 : 2;
        // Example: a cut at headerSize + 100 falls in dir\b.bin, so before is 1 and the message
        // ends with 1 entry. A cut inside skip.txt's 4 bytes names skip.txt with 2 entries kept. A
        // cut below headerSize gives the not-a-PBO message with no folder part.
        const std::string kept = before == 0 ? "" : "; the folder " + tmp / "cut" +
                                                        " holds only what was unpacked before the damage: " +
                                                        (before == 1 ? "1 entry" : "2 entries");
        try {
            UnpackOutcome outcome = UnpackPbo(tmp / "cut.pbo", display);
            ASSERT_EQ(cut, full.size()) << "a cut archive was unpacked";
            // A whole archive writes a.txt, dir\b.bin and the empty c.txt, 5 + 300 + 0 bytes, and
            // passes over ..\skip.txt.
            EXPECT_EQ(outcome.bytesWritten, 305u);
            EXPECT_EQ(outcome.filesUnpacked, 3u);
        } catch (const TarnwellError& e) {
            ASSERT_LT(cut, full.size()) << e.what();
            EXPECT_EQ(std::string(e.what()), cutEntry ? "Read beyond end of file for entry " + std::string(cutEntry) +
                                                            " in " + tmp / "cut.pbo" + kept
                                                      : "Not a PBO archive, or damaged: " + tmp / "cut.pbo")
                << cut;
        }
    }
}

}  // namespace
}  // namespace tarnwell
