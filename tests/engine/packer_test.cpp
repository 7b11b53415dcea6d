#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "tests/support/fake_display.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::FakeDisplay;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

std::string Record(const std::string& name, std::uint32_t size)
{
    std::string r = name + std::string(1, '\0') + std::string(16, '\0');
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return r;
}

std::vector<std::string> EntryNames(const PackScan& scan)
{
    std::vector<std::string> names;
    for (const auto& item : scan.PackEntries)
        names.push_back(item.entry.Name);
    return names;
}

std::vector<std::string> FolderContents(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PackerTest : public ::testing::Test {
protected:
    PackOutcome Pack(const PackOptions& options = {})
    {
        return PackFolder(tmp / "tanks", tmp / "tanks.pbo", display, options);
    }

    TempFolder tmp;
    FakeDisplay display;
};

TEST_F(PackerTest, OneFileGivesTheFiftyByteArchive)
{
    WriteFile(tmp / "tanks/a.txt", "abc");
    PackOutcome outcome = Pack();
    std::string expected("a.txt\0", 6);
    expected += std::string(16, '\0') + std::string("\x03\0\0\0", 4) + std::string(21, '\0') + "abc";
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), expected);
    EXPECT_EQ(expected.size(), 50u);
    EXPECT_EQ(outcome.filesPacked, 1u);
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 3 bytes");
    EXPECT_TRUE(display.resultVisible);
    EXPECT_FALSE(display.statusVisible);
    EXPECT_EQ(display.statuses, (std::vector<std::string>{"Preparing...", "Packing a.txt"}));
    EXPECT_EQ(display.progressMax, 3u);
}

TEST_F(PackerTest, AnEmptyOrMissingFolderGivesTheEmptyArchive)
{
    fs::create_directory(tmp / "tanks");
    fs::create_directory(tmp / "tanks/empty-sub");
    Pack();
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), std::string(21, '\0'));
    EXPECT_EQ(display.result, "Packed files: 0\tTotal size: 0 bytes");
    PackFolder(tmp / "missing", tmp / "missing.pbo", display, {});
    EXPECT_EQ(ReadFile(tmp / "missing.pbo"), std::string(21, '\0'));
}

TEST_F(PackerTest, ScanPlacesEachSubFolderWhereItStandsInNameOrder)
{
    WriteFile(tmp / "tanks/config.cpp", "c");
    WriteFile(tmp / "tanks/data/tank.p3d", "t");
    WriteFile(tmp / "tanks/Data2/b.txt", "b");
    WriteFile(tmp / "tanks/.hidden", "h");
    WriteFile(tmp / "tanks/Zeta.txt", "z");
    WriteFile(tmp / "tanks/alpha.txt", "a");
    WriteFile(tmp / "outside.txt", "o");
    fs::create_directory_symlink(tmp / "tanks/data", tmp / "tanks/data-link");
    fs::create_symlink(tmp / "outside.txt", tmp / "tanks/file-link");
    PackScan scan;
    scan.PackBaseFolder = tmp / "tanks";
    CollectPackEntries(scan.PackBaseFolder, scan);
    EXPECT_EQ(EntryNames(scan), (std::vector<std::string>{".hidden", "alpha.txt", "config.cpp", "data\\tank.p3d",
                                                          "Data2\\b.txt", "file-link", "Zeta.txt"}));
    EXPECT_EQ(scan.PackEntries[5].size, 1u);
}

TEST_F(PackerTest, AReadOnlySourceIsPackedAndMadeWritable)
{
    WriteFile(tmp / "tanks/ro.txt", "read only");
    ::chmod((tmp / "tanks/ro.txt").c_str(), 0444);
    Pack();
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "tanks/ro.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_NE(ReadFile(tmp / "tanks.pbo").find("read only"), std::string::npos);
}

TEST_F(PackerTest, BackupsFollowTheSetting)
{
    const struct {
        bool createBackups;
        bool targetExists;
        bool backupExpected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        TempFolder t;
        WriteFile(t / "tanks/new.txt", "new");
        WriteFile(t / "tanks.pbo.bak", "older backup");
        fs::remove(t / "tanks.pbo.bak");
        if (c.targetExists)
            WriteFile(t / "tanks.pbo", "old archive");
        if (c.backupExpected)
            WriteFile(t / "tanks.pbo.bak", "older backup");
        PackFolder(t / "tanks", t / "tanks.pbo", display, c.createBackups ? PackOptions() : NoBackups());
        EXPECT_NE(ReadFile(t / "tanks.pbo").find("new"), std::string::npos);
        if (c.backupExpected)
            EXPECT_EQ(ReadFile(t / "tanks.pbo.bak"), "old archive");
        else
            EXPECT_FALSE(Exists(t / "tanks.pbo.bak"));
        EXPECT_EQ(FolderContents(t.Path()).size(), c.backupExpected ? 3u : 2u) << "a temporary file was left";
    }
}

TEST_F(PackerTest, CancelDuringALargeFileLeavesTheOldArchiveAndBackup)
{
    WriteFile(tmp / "tanks/big.bin", std::string(10 * 8192, 'b'));
    WriteFile(tmp / "tanks/z.txt", "z");
    WriteFile(tmp / "tanks.pbo", "old archive");
    WriteFile(tmp / "tanks.pbo.bak", "old backup");
    // Pumps 1 and 2 follow the two files found by the scan; 3.. the blocks.
    int blocksCopied = 0;
    display.onPump = [&](int n) {
        if (n > 2)
            ++blocksCopied;
        if (n == 5)
            CancelFlag = 1;
    };
    PackOutcome outcome = Pack();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(blocksCopied, 3);  // copying stopped before the fourth block
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), "old archive");
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo.bak"), "old backup");
    EXPECT_EQ(FolderContents(tmp.Path()), (std::vector<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
    EXPECT_EQ(display.progress, 0u);
    EXPECT_EQ(display.result, "Packing canceled");
    EXPECT_FALSE(display.statusVisible);
    EXPECT_EQ(CancelFlag, 1);
}

TEST_F(PackerTest, CancelDuringTheScanStopsBeforeTheFirstFile)
{
    WriteFile(tmp / "tanks/a.txt", "a");
    WriteFile(tmp / "tanks/b.txt", "b");
    display.onPump = test::CancelAtPump(1);
    PackOutcome outcome = Pack();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.filesPacked, 0u);
    EXPECT_EQ(display.pumps, 2);  // only the scan's
    EXPECT_FALSE(Exists(tmp / "tanks.pbo"));
    EXPECT_EQ(display.result, "Packing canceled");
}

TEST_F(PackerTest, CopiesInBlocksUntilAReadDeliversNothing)
{
    const struct {
        std::size_t size;
        int copyPumps;
    } cases[] = {{0, 1}, {100, 2}, {8192, 2}, {8193, 3}, {3 * 8192, 4}};
    for (const auto& c : cases) {
        TempFolder t;
        WriteFile(t / "tanks/f.bin", std::string(c.size, 'f'));
        FakeDisplay d;
        PackFolder(t / "tanks", t / "tanks.pbo", d, {});
        EXPECT_EQ(d.pumps - 1, c.copyPumps) << c.size;  // less the scan's pump
        EXPECT_EQ(ReadFile(t / "tanks.pbo").size(), 26 + 21 + c.size);
    }
}

TEST_F(PackerTest, ASourceThatCannotBeOpenedEndsTheRunAndKeepsTheOldArchive)
{
    WriteFile(tmp / "tanks/a.txt", "a");
    WriteFile(tmp / "tanks/gone.txt", "g");
    WriteFile(tmp / "tanks.pbo", "old archive");
    display.onPump = [&](int n) {
        if (n == 2)
            fs::remove(tmp / "tanks/gone.txt");  // removed after the scan found it
    };
    try {
        Pack();
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.path(), tmp / "tanks/gone.txt");
    }
    EXPECT_EQ(display.LastStatus(), "Packing gone.txt");
    EXPECT_TRUE(display.statusVisible);
    EXPECT_FALSE(display.resultVisible);
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), "old archive");
    EXPECT_FALSE(Exists(tmp / "tanks.pbo.bak"));
    EXPECT_EQ(FolderContents(tmp.Path()), (std::vector<std::string>{"tanks", "tanks.pbo"}));
}

TEST_F(PackerTest, AFileThatChangesSizeAfterTheScanEndsTheRun)
{
    for (const std::string& changed : {std::string("grown and grown"), std::string("s")}) {
        TempFolder t;
        WriteFile(t / "tanks/f.txt", "original");
        FakeDisplay d;
        d.onPump = [&](int n) {
            if (n == 1)
                WriteFile(t / "tanks/f.txt", changed);
        };
        try {
            PackFolder(t / "tanks", t / "tanks.pbo", d, {});
            ADD_FAILURE() << "no error for " << changed;
        } catch (const PboError& e) {
            EXPECT_NE(std::string(e.what()).find(t / "tanks/f.txt"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(Exists(t / "tanks.pbo"));
    }
}

TEST_F(PackerTest, TheTargetAndItsBackupInsideThePackedFolderAreLeftOut)
{
    WriteFile(tmp / "tanks/a.txt", "a");
    WriteFile(tmp / "tanks/tanks.pbo", "old archive");
    WriteFile(tmp / "tanks/tanks.pbo.bak", "old backup");
    PackFolder(tmp / "tanks", tmp / "tanks/tanks.pbo", display, {});
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 1 bytes");
    EXPECT_EQ(ReadFile(tmp / "tanks/tanks.pbo.bak"), "old archive");
    EXPECT_EQ(ReadFile(tmp / "tanks/tanks.pbo"), Record("a.txt", 1) + std::string(21, '\0') + "a");
}

TEST_F(PackerTest, WhatCannotBeStoredIsRefusedBeforeAnythingIsWritten)
{
    const std::string longName(256, 'n');
    WriteFile(tmp / "long/" + longName.substr(0, 200) + "/" + longName.substr(0, 55), "x");
    EXPECT_THROW(PackFolder(tmp / "long", tmp / "long.pbo", display, {}), PboError);
    EXPECT_FALSE(Exists(tmp / "long.pbo"));

    WriteFile(tmp / "huge/small.txt", "s");
    {
        File big(tmp / "huge/big.bin", File::Mode::Truncate);
    }
    ASSERT_EQ(::truncate((tmp / "huge/big.bin").c_str(), off_t{1} << 31), 0);  // sparse
    try {
        PackFolder(tmp / "huge", tmp / "huge.pbo", display, {});
        ADD_FAILURE() << "a 2 GiB file was accepted";
    } catch (const PboError& e) {
        EXPECT_NE(std::string(e.what()).find(tmp / "huge/big.bin"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Exists(tmp / "huge.pbo"));

    WriteFile(tmp / "tanks/a.txt", "a");
    EXPECT_THROW(PackFolder(tmp / "tanks", tmp / "tanks.zip", display, {}), PboError);
    EXPECT_FALSE(Exists(tmp / "tanks.zip"));
}

TEST_F(PackerTest, NamesOf255BytesAreStored)
{
    const std::string name(255 - 4, 'n');
    WriteFile(tmp / "tanks/sub/" + name, "x");
    Pack();
    std::string archive = ReadFile(tmp / "tanks.pbo");
    EXPECT_EQ(archive.substr(0, 255), "sub\\" + name);
}

}  // namespace
}  // namespace tarnwell
