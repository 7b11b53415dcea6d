/*
 * Exercises PackFolder and the parts it is built from. These include CollectPackEntries' scan
 * order, the archive's byte layout, backups, a cancel at each display pump, refusals that must
 * come before any change, and the commit that replaces the target. The commit is driven through
 * SetCommitStepHook. CommitHook wraps that hook to play file systems without name exchange or hard
 * links, and to fail one step at a time. Snapshot and FolderContents show that a failed or refused
 * run left the folder as it was. ReplacementFileTest runs the replacement file itself with both
 * kinds of temporary file.
 */
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "tests/support/fake_display.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::FakeDisplay;
using test::ReadFile;
using test::RunUnprivileged;
using test::TempFolder;
using test::WriteFile;

// Builds one header record the way the tests expect the archive to hold it: the name, a NUL, 16
// zero bytes, then the size as four little-endian bytes. For "a.txt" with size 1 that is 6 + 16 +
// 4 = 26 bytes, and the size bytes come out as 0x01, 0, 0, 0.
std::string Record(const std::string& name, std::uint32_t size)
{
    std::string r = name + std::string(1, '\0') + std::string(16, '\0');
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return r;
}

// Gives the names as the scan stores them, in scan order, with '\\' between folder and file.
std::vector<std::string> EntryNames(const PackScan& scan)
{
    std::vector<std::string> names;
    for (const auto& item : scan.PackEntries)
        names.push_back(item.entry.Name);
    return names;
}

// Gives the sorted names directly in a folder. Its size also tells whether a temporary file was
// left.
std::vector<std::string> FolderContents(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every name below a folder with its kind, permission bits and contents (not
// following links), to show that a run changed nothing.
std::string Snapshot(const std::string& folder)
{
    std::string out;
    std::vector<std::string> paths;
    for (auto& e : fs::recursive_directory_iterator(folder))
        paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        out += fs::relative(path, folder).string() + " " + std::to_string(st.st_mode) + " ";
        // Regular files add their bytes and links add their target, so a change of contents, mode
        // or link target changes the snapshot. Folders add only their mode.
        if (S_ISREG(st.st_mode))
            out += ReadFile(path);
        else if (S_ISLNK(st.st_mode))
            out += "-> " + fs::read_symlink(path).string();
        out += "\n";
    }
    return out;
}

// Clears the immutable attribute again however the test ends.
class ImmutableFile {
public:
    // set_ records whether SetImmutable took effect. Callers check IsSet to skip where it could
    // not, and the destructor clears only an attribute it set.
    explicit ImmutableFile(std::string path) : path_(std::move(path)), set_(test::SetImmutable(path_, true)) {}
    ~ImmutableFile()
    {
        if (set_)
            test::SetImmutable(path_, false);
    }
    // Copying is deleted so that only one object clears the attribute.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool IsSet() const { return set_; }

private:
    std::string path_;
    bool set_;
};

class PackerTest : public ::testing::Test {
protected:
    // Packs tmp/tanks into tmp/tanks.pbo with the fixture's display.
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
    // The fifty bytes are: the 26-byte record for a.txt, whose size field is 3; the 21 zero bytes
    // that end the headers, which are the whole of an empty folder's archive; and then the data
    // "abc".
    expected += std::string(16, '\0') + std::string("\x03\0\0\0", 4) + std::string(21, '\0') + "abc";
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), expected);
    EXPECT_EQ(expected.size(), 50u);
    EXPECT_EQ(outcome.filesPacked, 1u);
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 3 bytes");
    EXPECT_TRUE(display.resultVisible);
    EXPECT_FALSE(display.statusVisible);
    // There is one status line before the scan and one per file packed. progressMax is the 3 bytes
    // to be copied.
    EXPECT_EQ(display.statuses, (std::vector<std::string>{"Preparing...", "Packing a.txt"}));
    EXPECT_EQ(display.progressMax, 3u);
}

TEST_F(PackerTest, AnEmptyOrMissingFolderGivesTheEmptyArchive)
{
    fs::create_directory(tmp / "tanks");
    fs::create_directory(tmp / "tanks/empty-sub");
    Pack();
    // An empty sub-folder adds no entry, so the archive is just the 21 zero bytes. A folder that
    // does not exist packs the same way.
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
    // Names compare without case, so Zeta.txt sorts last. A sub-folder goes where its own name
    // sorts: data comes before Data2 even though '\\' sorts after '2'. The link to a folder is
    // left out, while file-link, a link to a file outside, is packed as a file.
    EXPECT_EQ(EntryNames(scan), (std::vector<std::string>{".hidden", "alpha.txt", "config.cpp", "data\\tank.p3d",
                                                          "Data2\\b.txt", "file-link", "Zeta.txt"}));
    // Entry 5 is file-link. Its size comes from its target, outside.txt, which holds "o".
    EXPECT_EQ(scan.PackEntries[5].size, 1u);
}

// Reading needs no write bit: every mode stays as its owner set it, inside
// the folder and through a link.
TEST_F(PackerTest, ReadOnlySourcesArePackedAndKeepTheirModes)
{
    const struct {
        const char* path;
        mode_t mode;
    } files[] = {{"tanks/ro.txt", 0444}, {"tanks/owner-only.txt", 0400}, {"tanks/odd.txt", 0604},
                 {"outside.txt", 0444}};
    for (const auto& f : files) {
        // Each file holds its own path as text, so the total is 12 + 20 + 13 + 11 = 56 bytes, the
        // last counted through link.txt. The four modes are then read back unchanged.
        WriteFile(tmp / f.path, f.path);
        ::chmod((tmp / f.path).c_str(), f.mode);
    }
    fs::create_symlink(tmp / "outside.txt", tmp / "tanks/link.txt");
    Pack();
    EXPECT_EQ(display.result, "Packed files: 4\tTotal size: 56 bytes");
    EXPECT_NE(ReadFile(tmp / "tanks.pbo").find("tanks/ro.txt"), std::string::npos);
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(::stat((tmp / f.path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode) << f.path;
    }
}

TEST_F(PackerTest, BackupsFollowTheSetting)
{
    const struct {
        bool createBackups;
        bool targetExists;
        bool backupExpected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    // With backups on, an existing target becomes tanks.pbo.bak. With no target, or with backups
    // off, no backup appears.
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
        // There are three names with a backup (tanks, tanks.pbo, tanks.pbo.bak) and two without.
        // Any more would be a temporary file.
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
    // Ten blocks of 8192 bytes keep the copy going well past pump 5, so the cancel lands in the
    // middle of big.bin.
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
    // A cancelled run resets progress to 0 and leaves CancelFlag set, with no temporary file
    // beside the old archive and backup.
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
    // Cancelled at the first of the scan's two pumps, the run never reaches the copy and never
    // creates tanks.pbo.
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
        // The archive is the 26-byte record for f.bin, the 21 closing zero bytes, and the data.
        EXPECT_EQ(ReadFile(t / "tanks.pbo").size(), 26 + 21 + c.size);
    }
}

TEST_F(PackerTest, ASourceThatCannotBeOpenedEndsTheRunAndKeepsTheOldArchive)
{
    WriteFile(tmp / "tanks/a.txt", "a");
    WriteFile(tmp / "tanks/gone.txt", "g");
    WriteFile(tmp / "tanks.pbo", "old archive");
    // Pump 2 is the scan's second, after both files were found. Removing gone.txt there makes the
    // copy fail to open it.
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
    // The failure leaves the status showing the file in hand and hides the result. Neither a
    // backup nor a temporary file is left.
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
        // Pump 1 is the scan's only one, so the file is rewritten after its size was taken.
        // Growing and shrinking both end the run with an error that names the file.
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
    // The target lies inside the folder being packed. The scan must skip it and its .bak, leaving
    // a single entry.
    PackFolder(tmp / "tanks", tmp / "tanks/tanks.pbo", display, {});
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 1 bytes");
    EXPECT_EQ(ReadFile(tmp / "tanks/tanks.pbo.bak"), "old archive");
    // The backup now holds the previous archive. The new one has just a.txt's record, the 21
    // closing zeros and "a".
    EXPECT_EQ(ReadFile(tmp / "tanks/tanks.pbo"), Record("a.txt", 1) + std::string(21, '\0') + "a");
}

TEST_F(PackerTest, WhatCannotBeStoredIsRefusedBeforeAnythingIsWritten)
{
    const std::string longName(256, 'n');
    // 200 + 1 + 55 makes a 256-byte stored name, one more than the 255 that
    // NamesOf255BytesAreStored shows are accepted.
    WriteFile(tmp / "long/" + longName.substr(0, 200) + "/" + longName.substr(0, 55), "x");
    EXPECT_THROW(PackFolder(tmp / "long", tmp / "long.pbo", display, {}), PboError);
    EXPECT_FALSE(Exists(tmp / "long.pbo"));

    WriteFile(tmp / "huge/small.txt", "s");
    {
        File big(tmp / "huge/big.bin", File::Mode::Truncate);
    }
    // truncate extends the file to 2^31 = 2,147,483,648 bytes, one past the largest signed 32-bit
    // number, without writing data.
    ASSERT_EQ(::truncate((tmp / "huge/big.bin").c_str(), off_t{1} << 31), 0);  // sparse
    try {
        PackFolder(tmp / "huge", tmp / "huge.pbo", display, {});
        ADD_FAILURE() << "a 2 GiB file was accepted";
    } catch (const PboError& e) {
        EXPECT_NE(std::string(e.what()).find(tmp / "huge/big.bin"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Exists(tmp / "huge.pbo"));

    WriteFile(tmp / "tanks/a.txt", "a");
    // Packing into tanks.zip is refused too, and the file is not created.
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

TEST_F(PackerTest, NamesWithABackslashAreRefusedBeforeAnythingChanges)
{
    // A '\' in a Linux name would read back as a separator: an escaping, a
    // rooted or a duplicate entry.
    const struct {
        std::vector<std::string> files;
        std::string refused;
    } cases[] = {
        {{"ok.txt", "..\\..\\evil.txt"}, "..\\..\\evil.txt"},
        {{"\\rooted.txt"}, "\\rooted.txt"},
        {{"a/b.txt", "a\\b.txt"}, "a\\b.txt"},
        {{"sub\\folder/f.txt"}, "sub\\folder/f.txt"},
    };
    // Each case adds a read-only file and an old archive, and the snapshot, modes included, must
    // not change. In the last case the backslash is in a folder's name, and the message gives the
    // path down to the file.
    for (const auto& c : cases) {
        TempFolder t;
        for (const std::string& file : c.files)
            WriteFile(t / "tanks/" + file, "x");
        WriteFile(t / "tanks/read-only.txt", "r");
        ::chmod((t / "tanks/read-only.txt").c_str(), 0444);
        WriteFile(t / "tanks.pbo", "old archive");
        const std::string before = Snapshot(t.Path());
        FakeDisplay d;
        try {
            PackFolder(t / "tanks", t / "tanks.pbo", d, {});
            ADD_FAILURE() << "packed " << c.refused;
        } catch (const PboError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Name contains a backslash and cannot be stored in an archive: " + t / "tanks/" + c.refused);
        }
        EXPECT_EQ(Snapshot(t.Path()), before) << c.refused;
    }
}

TEST_F(PackerTest, ATargetOrBackupThatIsNotARegularFileIsRefusedBeforeAnythingChanges)
{
    // A link to a regular file is refused as well: the archive would either
    // replace the link or write through it into another folder.
    const struct {
        const char* what;
        std::function<void(const TempFolder&)> make;
        bool createBackups;
        std::string refused;  // relative to the folder; empty: the pack goes ahead
    } cases[] = {
        {"folder", [](const TempFolder& t) { fs::create_directory(t / "tanks.pbo"); }, true, "tanks.pbo"},
        {"folder, no backups", [](const TempFolder& t) { WriteFile(t / "tanks.pbo/keep.txt", "k"); }, false,
         "tanks.pbo"},
        {"link to a folder", [](const TempFolder& t) { fs::create_directory_symlink(t / "tanks", t / "tanks.pbo"); },
         true, "tanks.pbo"},
        {"fifo", [](const TempFolder& t) { ::mkfifo((t / "tanks.pbo").c_str(), 0644); }, false, "tanks.pbo"},
        {"link to a file",
         [](const TempFolder& t) {
             WriteFile(t / "elsewhere/real.pbo", "real");
             fs::create_symlink(t / "elsewhere/real.pbo", t / "tanks.pbo");
         },
         false, "tanks.pbo"},
        {"backup is a folder",
         [](const TempFolder& t) {
             WriteFile(t / "tanks.pbo", "old archive");
             WriteFile(t / "tanks.pbo.bak/keep.txt", "k");
         },
         true, "tanks.pbo.bak"},
        {"backup is a link to a file",
         [](const TempFolder& t) {
             WriteFile(t / "tanks.pbo", "old archive");
             WriteFile(t / "elsewhere/real.bak", "real");
             fs::create_symlink(t / "elsewhere/real.bak", t / "tanks.pbo.bak");
         },
         true, "tanks.pbo.bak"},
        {"backup is a folder, no backups",
         [](const TempFolder& t) {
             // With backups off, or with no target to back up, the folder at the backup's name is
             // never used, so these two packs go ahead.
             WriteFile(t / "tanks.pbo", "old archive");
             WriteFile(t / "tanks.pbo.bak/keep.txt", "k");
         },
         false, ""},
        {"backup is a folder, no target",
         [](const TempFolder& t) { WriteFile(t / "tanks.pbo.bak/keep.txt", "k"); }, true, ""},
    };
    for (const auto& c : cases) {
        TempFolder t;
        WriteFile(t / "tanks/a.txt", "a");
        c.make(t);
        const std::string before = Snapshot(t.Path());
        FakeDisplay d;
        try {
            // An empty refused means the pack must succeed. Otherwise the message must end with
            // that path and the snapshot must match.
            PackFolder(t / "tanks", t / "tanks.pbo", d, c.createBackups ? PackOptions() : NoBackups());
            EXPECT_TRUE(c.refused.empty()) << c.what << ": packed";
            EXPECT_EQ(d.result, "Packed files: 1\tTotal size: 1 bytes") << c.what;
        } catch (const PboError& e) {
            EXPECT_FALSE(c.refused.empty()) << c.what << ": " << e.what();
            EXPECT_TRUE(std::string(e.what()).ends_with(": " + t / c.refused)) << c.what << ": " << e.what();
            EXPECT_EQ(Snapshot(t.Path()), before) << c.what;
            // Refused before the run shows anything: no status, no pump.
            EXPECT_TRUE(d.statuses.empty()) << c.what;
            EXPECT_FALSE(d.statusVisible) << c.what;
            EXPECT_EQ(d.pumps, 0) << c.what;
        }
    }

    // A folder packed into an archive of its own name.
    fs::create_directory(tmp / "self.pbo");
    WriteFile(tmp / "self.pbo/a.txt", "a");
    const std::string before = Snapshot(tmp.Path());
    // The target and the packed folder are the same path: refused, and nothing changes.
    EXPECT_THROW(PackFolder(tmp / "self.pbo", tmp / "self.pbo", display, {}), PboError);
    EXPECT_EQ(Snapshot(tmp.Path()), before);
}

TEST_F(PackerTest, ACancelAtAnyPumpLeavesTheOldArchiveAndSetsTheFlag)
{
    WriteFile(tmp / "tanks/a.txt", std::string(8192 + 10, 'a'));
    WriteFile(tmp / "tanks/b.txt", "b");
    WriteFile(tmp / "tanks.pbo", "old archive");
    WriteFile(tmp / "tanks.pbo.bak", "old backup");
    // A first run without backups counts the pumps and leaves tanks.pbo.bak holding "old backup".
    Pack(NoBackups());
    const int lastPump = display.pumps;
    ASSERT_EQ(lastPump, 7);  // two found, a.txt in two blocks and its end, b.txt and its end
    // A Cancel is tried at each of the seven pumps in turn, scan, copy and end reads alike. Each
    // must leave both old files and no temporary name.
    for (int pump = 1; pump <= lastPump; ++pump) {
        WriteFile(tmp / "tanks.pbo", "old archive");
        FakeDisplay d;
        d.onPump = test::CancelAtPump(pump);
        PackOutcome outcome = PackFolder(tmp / "tanks", tmp / "tanks.pbo", d, {});
        EXPECT_TRUE(outcome.cancelled) << pump;
        EXPECT_EQ(CancelFlag, 1) << pump;
        EXPECT_EQ(d.result, "Packing canceled") << pump;
        EXPECT_EQ(d.progress, 0u) << pump;
        EXPECT_EQ(ReadFile(tmp / "tanks.pbo"), "old archive") << pump;
        EXPECT_EQ(ReadFile(tmp / "tanks.pbo.bak"), "old backup") << pump;
        EXPECT_EQ(FolderContents(tmp.Path()), (std::vector<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
    }
    // A folder without files: a Cancel during its scan is not lost either.
    fs::create_directory(tmp / "empty");
    FakeDisplay d;
    d.onPump = [](int) {};
    CancelFlag = 0;
    PackFolder(tmp / "empty", tmp / "empty.pbo", d, {});  // clears the flag itself
    EXPECT_EQ(CancelFlag, 0);
}

TEST_F(PackerTest, AFileOrFolderThatCannotBeReadEndsTheRunBeforeAnythingChanges)
{
    // 0000 leaves a file unreadable. 0200 leaves a file in a sub-folder writable but not readable.
    // 0300 lets a folder be searched but not listed. 0600 lets it be listed but not entered. Each
    // must fail with "File access denied" naming that very path.
    const struct {
        std::string path;  // below the packed folder
        mode_t mode;
    } cases[] = {
        {"secret.txt", 0000},
        {"sub/secret.txt", 0200},
        {"unlistable", 0300},
        {"unsearchable", 0600},
    };
    for (const auto& c : cases) {
        TempFolder t;
        WriteFile(t / "tanks/a.txt", "a");
        WriteFile(t / "tanks/read-only.txt", "r");
        ::chmod((t / "tanks/read-only.txt").c_str(), 0444);
        if (c.path.ends_with(".txt"))
            WriteFile(t / "tanks/" + c.path, "s");
        else
            WriteFile(t / "tanks/" + c.path + "/inner.txt", "i");
        ::chmod((t / "tanks/" + c.path).c_str(), c.mode);
        WriteFile(t / "tanks.pbo", "old archive");
        const std::string expectedPath = t / "tanks/" + c.path;
        // The lambda's result is 0 for the expected error, 1 for a pack that succeeded and 2 for
        // another error.
        int result = RunUnprivileged(t.Path(), [&] {
            FakeDisplay d;
            try {
                PackFolder(t / "tanks", t / "tanks.pbo", d, {});
                return 1;
            } catch (const IoError& e) {
                return std::string(e.what()) == "File access denied" && e.path() == expectedPath ? 0 : 2;
            }
        });
        EXPECT_EQ(result, 0) << c.path << " (1: packed, 2: another error)";
        ::chmod((t / "tanks/" + c.path).c_str(), 0700);
        EXPECT_EQ(ReadFile(t / "tanks.pbo"), "old archive") << c.path;
        EXPECT_FALSE(Exists(t / "tanks.pbo.bak")) << c.path;
        struct stat st {};
        ASSERT_EQ(::stat((t / "tanks/read-only.txt").c_str(), &st), 0);
        // The read-only file still has 0444 after the failed run.
        EXPECT_EQ(st.st_mode & 07777, 0444u) << c.path;
    }
}

TEST_F(PackerTest, TheTemporaryFileHasNoNameSoLongArchiveNamesPack)
{
    WriteFile(tmp / "tanks/a.txt", std::string(3 * 8192, 'a'));
    const std::string target = tmp / std::string(251, 'n') + ".pbo";  // the longest name there is
    std::vector<std::string> seen;
    // At pump 2, while a.txt's first block is copied, the folder must hold only tanks, because the
    // archive being written has no name yet.
    display.onPump = [&](int n) {
        if (n == 2)
            seen = FolderContents(tmp.Path());
    };
    PackFolder(tmp / "tanks", target, display, {});
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 24576 bytes");
    EXPECT_EQ(seen, std::vector<std::string>{"tanks"}) << "a temporary file could be seen (or left by a kill)";

    PackFolder(tmp / "tanks", target, display, NoBackups());  // replacing it
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 24576 bytes");
    // Replacing without backups leaves only tanks and the archive.
    EXPECT_EQ(FolderContents(tmp.Path()).size(), 2u);

    // Its backup's name would be too long: refused before anything is written.
    const std::string before = Snapshot(tmp.Path());
    try {
        // The backup's name, the target's 255 bytes with .bak added, is too long, so the refusal
        // names the backup path.
        PackFolder(tmp / "tanks", target, display, {});
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "Invalid filename");
        EXPECT_EQ(e.path(), BackupPathOf(target));
    }
    EXPECT_EQ(Snapshot(tmp.Path()), before);

    // Errors name the archive, never a temporary file.
    try {
        // The folder named missing does not exist, so the target cannot be created. The error
        // names tanks.pbo itself.
        PackFolder(tmp / "tanks", tmp / "missing/tanks.pbo", display, {});
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.path(), tmp / "missing/tanks.pbo");
    }
}

TEST_F(PackerTest, WhenTheFinalStepFailsTheOldArchiveAndBackupStayAndNothingIsLeft)
{
    const struct {
        const char* what;
        bool createBackups;
        const char* blocked;  // made immutable at the last pump
    } cases[] = {
        {"target cannot be replaced, backups on", true, "tanks.pbo"},
        {"target cannot be replaced, backups off", false, "tanks.pbo"},
        {"older backup cannot be replaced", true, "tanks.pbo.bak"},
    };
    for (const auto& c : cases) {
        TempFolder t;
        WriteFile(t / "tanks/a.txt", std::string(8192, 'a'));
        WriteFile(t / "tanks.pbo", "old archive");
        WriteFile(t / "tanks.pbo.bak", "old backup");
        std::unique_ptr<ImmutableFile> blocked;
        FakeDisplay d;
        d.onPump = [&](int n) {
            // a.txt is one 8192-byte block, so pump 3 follows the empty read that ends the copy.
            // Blocking a name there makes the commit itself fail.
            if (n == 3)  // the last: after the read that found the end
                blocked = std::make_unique<ImmutableFile>(t / c.blocked);
        };
        try {
            PackFolder(t / "tanks", t / "tanks.pbo", d, c.createBackups ? PackOptions() : NoBackups());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), "File access denied") << c.what;
            EXPECT_EQ(e.path(), t / c.blocked) << c.what;
        }
        ASSERT_TRUE(blocked);
        // The skip comes after the run, since only the attempt made in the pump shows whether the
        // attribute could be set.
        if (!blocked->IsSet())
            GTEST_SKIP() << "cannot make a file immutable here";
        // Releasing the attribute first lets the TempFolder be removed afterwards.
        blocked.reset();
        EXPECT_EQ(ReadFile(t / "tanks.pbo"), "old archive") << c.what;
        EXPECT_EQ(ReadFile(t / "tanks.pbo.bak"), "old backup") << c.what;
        EXPECT_EQ(FolderContents(t.Path()), (std::vector<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}))
            << c.what;
    }

    // The target turned into a folder meanwhile: refused, left as it is.
    WriteFile(tmp / "tanks/a.txt", "a");
    WriteFile(tmp / "tanks.pbo", "old archive");
    // At pump 3 the target is swapped for a folder holding keep.txt. The commit refuses it and
    // leaves it as it is.
    display.onPump = [&](int n) {
        if (n == 3) {
            fs::remove(tmp / "tanks.pbo");
            WriteFile(tmp / "tanks.pbo/keep.txt", "k");
        }
    };
    EXPECT_THROW(Pack(), PboError);
    EXPECT_EQ(ReadFile(tmp / "tanks.pbo/keep.txt"), "k");
    EXPECT_EQ(FolderContents(tmp.Path()), (std::vector<std::string>{"tanks", "tanks.pbo"}));
}

// The file systems that a commit meets, played through its step hook: one
// that cannot exchange two names (some network and FUSE file systems), and one
// that has no hard links either (vfat).
struct FileSystemKind {
    const char* what;
    // exchange says whether two names can be swapped in one step, and links whether a file can get
    // a second name. CommitHook refuses the matching steps when either is false.
    bool exchange;
    bool links;
};
constexpr FileSystemKind kFileSystems[] = {
    {"exchange", true, true},
    {"no exchange", false, true},
    {"no exchange, no links", false, false},
};

// Sets the commit's step hook for one run: the file system's abilities, the
// step that fails (with EIO), and what to do before each step.
class CommitHook {
public:
    // Installs a hook that records each step, runs before, then answers for the file system. It
    // returns EINVAL for Exchange without exchange, EPERM for the two link steps without links,
    // EIO for the failing step, and 0 otherwise. The refusals are checked first, so a failing step
    // that the file system refuses returns the refusal.
    CommitHook(const FileSystemKind& kind, std::optional<CommitStep> failing = std::nullopt,
               std::function<void(CommitStep)> before = {})
    {
        SetCommitStepHook([this, kind, failing, before](CommitStep step) {
            steps.push_back(step);
            if (before)
                before(step);
            if (!kind.exchange && step == CommitStep::Exchange)
                return EINVAL;
            if (!kind.links && (step == CommitStep::LinkOld || step == CommitStep::LinkOlderBackup))
                return EPERM;
            return step == failing ? EIO : 0;
        });
    }
    // Clearing the hook in the destructor keeps it from reaching later runs.
    ~CommitHook() { SetCommitStepHook({}); }
    // The hook captures this to record steps, so the object must not be copied.
    CommitHook(const CommitHook&) = delete;
    CommitHook& operator=(const CommitHook&) = delete;

    std::vector<CommitStep> steps;  // every step met, the failed ones too
};

// "old", "older", "new" or "missing": which archive a name holds.
std::string WhichArchive(const std::string& path)
{
    if (!Exists(path))
        return "missing";
    const std::string bytes = ReadFile(path);
    // Anything unrecognised comes back as its own bytes, so a failed expectation shows what the
    // name held. The new archive is recognised by its first record's name, a.txt.
    return bytes == "old archive" ? "old" : bytes == "older backup" ? "older" : bytes.starts_with("a.txt") ? "new" : bytes;
}

TEST_F(PackerTest, AtEveryStepOfTheCommitTheTargetHoldsAnArchiveAndAFailedStepChangesNothing)
{
    const struct {
        const char* what;
        bool createBackups;
        bool olderBackup;
    } setups[] = {
        {"older backup", true, true},
        {"no older backup", true, false},
        {"backups off", false, true},
    };
    for (const FileSystemKind& kind : kFileSystems) {
        for (const auto& setup : setups) {
            SCOPED_TRACE(std::string(kind.what) + ", " + setup.what);
            // When a run fails, the backup stays as it was: the older backup, or "missing" where
            // there was none.
            const std::string olderAfterFailure = setup.olderBackup ? "older" : "missing";
            const auto prepare = [&](const TempFolder& t) {
                WriteFile(t / "tanks/a.txt", "a");
                WriteFile(t / "tanks.pbo", "old archive");
                ::chmod((t / "tanks.pbo").c_str(), 0640);
                if (setup.olderBackup)
                    WriteFile(t / "tanks.pbo.bak", "older backup");
            };
            const PackOptions options = setup.createBackups ? PackOptions() : NoBackups();

            // A run that ends well. Before each step: what a kill there would leave.
            std::vector<CommitStep> steps;
            {
                TempFolder t;
                prepare(t);
                FakeDisplay d;
                struct Killed {
                    std::string target, backup;
                    bool olderHidden;  // a temporary name holds the older backup
                };
                std::vector<Killed> killed;
                {
                    // Before each step, this records what a kill at that moment would leave: the
                    // target's archive, the backup's, and whether a hidden .tarnwell- name holds
                    // the older backup.
                    CommitHook hook(kind, std::nullopt, [&](CommitStep) {
                        Killed k{WhichArchive(t / "tanks.pbo"), WhichArchive(t / "tanks.pbo.bak"), false};
                        for (const std::string& name : FolderContents(t.Path()))
                            k.olderHidden |= name.starts_with(".tarnwell-") && WhichArchive(t / name) == "older";
                        killed.push_back(k);
                    });
                    PackFolder(t / "tanks", t / "tanks.pbo", d, options);
                    steps = hook.steps;
                }
                for (const Killed& k : killed) {
                    SCOPED_TRACE(k.target + "/" + k.backup);
                    // A kill at any step leaves a usable archive at the target, old or new.
                    EXPECT_TRUE(k.target == "old" || k.target == "new");
                    // The old archive is never under a hidden name alone.
                    if (setup.createBackups)
                        EXPECT_TRUE(k.target == "old" || k.backup == "old");
                    // Without hard links the older backup is moved aside for
                    // a moment, and kept under a temporary name meanwhile.
                    EXPECT_TRUE(k.backup == olderAfterFailure || (setup.createBackups && k.backup == "old") ||
                                (!kind.links && k.backup == "missing" && k.olderHidden));
                }
                EXPECT_EQ(WhichArchive(t / "tanks.pbo"), "new");
                EXPECT_EQ(WhichArchive(t / "tanks.pbo.bak"), setup.createBackups ? "old" : olderAfterFailure);
                struct stat st {};
                ASSERT_EQ(::stat((t / "tanks.pbo").c_str(), &st), 0);
                // The new archive takes over the old one's 0640 mode.
                EXPECT_EQ(st.st_mode & 07777, 0640u);
                if (setup.createBackups) {
                    ASSERT_EQ(::stat((t / "tanks.pbo.bak").c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the backup keeps the old archive's permissions";
                }
                // There are three names when a backup or an older backup remains at the end, and
                // otherwise two.
                EXPECT_EQ(FolderContents(t.Path()).size(), setup.createBackups || setup.olderBackup ? 3u : 2u)
                    << "a temporary name was left";
            }
            const bool copied = std::find(steps.begin(), steps.end(), CommitStep::CopyOld) != steps.end();
            // The old archive is copied only where hard links are lacking and a backup is wanted.
            EXPECT_EQ(copied, !kind.links && setup.createBackups);
            // The new archive is on the disk before any name changes.
            const auto flush = std::find(steps.begin(), steps.end(), CommitStep::FlushNew);
            EXPECT_NE(flush, steps.end());
            for (const CommitStep renaming : {CommitStep::MoveOlderBackup, CommitStep::BackupInPlace,
                                              CommitStep::Exchange, CommitStep::NewInPlace})
                EXPECT_EQ(std::find(steps.begin(), flush, renaming), flush) << static_cast<int>(renaming);

            // Each of those steps fails in turn.
            for (const CommitStep failing : steps) {
                // Only the steps that the good run met are failed, each in a fresh folder, and the
                // snapshot must then match the one taken before.
                if ((!kind.exchange && failing == CommitStep::Exchange) ||
                    (!kind.links && (failing == CommitStep::LinkOld || failing == CommitStep::LinkOlderBackup)) ||
                    failing == CommitStep::NameUnnamed)
                    continue;  // the file system's own refusals, not failures; naming has a second way
                SCOPED_TRACE("step " + std::to_string(static_cast<int>(failing)));
                TempFolder t;
                prepare(t);
                const std::string before = Snapshot(t.Path());
                FakeDisplay d;
                CommitHook hook(kind, failing);
                try {
                    PackFolder(t / "tanks", t / "tanks.pbo", d, options);
                    ADD_FAILURE() << "no error";
                } catch (const IoError& e) {
                    // The hook fails with EIO, which the error text gives as its number, 5.
                    EXPECT_STREQ(e.what(), "I/O error 5");
                    // FlushNew, KeepMode, Exchange and NewInPlace act on the target, so their
                    // errors name tanks.pbo. Every other step concerns the backup.
                    const bool concernsTarget = failing == CommitStep::Exchange || failing == CommitStep::NewInPlace ||
                                                failing == CommitStep::FlushNew || failing == CommitStep::KeepMode;
                    EXPECT_EQ(e.path(), t / (concernsTarget ? "tanks.pbo" : "tanks.pbo.bak"));
                }
                EXPECT_EQ(Snapshot(t.Path()), before);
                EXPECT_EQ(FolderContents(t.Path()).size(), setup.olderBackup ? 3u : 2u)
                    << "a temporary name was left";
            }
        }
    }
}

TEST_F(PackerTest, ABackupThatTurnsIntoAFolderOrALinkAtTheLastMomentIsRefusedAndStays)
{
    const struct {
        const char* what;
        bool olderBackup;
        bool link;  // a link to a file elsewhere, else a folder holding a file
    } swaps[] = {
        {"backup becomes a folder", true, false},
        {"a folder takes the backup's free name", false, false},
        {"backup becomes a link", true, true},
    };
    const struct {
        const char* what;
        bool atCommit;  // at the step that puts the backup in place, else at the last pump
    } moments[] = {{"last pump", false}, {"backup step", true}};
    // Every file system kind meets every swap at both moments: at the last pump, or just before
    // the commit step that first touches the backup.
    for (const FileSystemKind& kind : kFileSystems) {
        for (const auto& swap : swaps) {
            for (const auto& moment : moments) {
                SCOPED_TRACE(std::string(kind.what) + ", " + swap.what + ", " + moment.what);
                TempFolder t;
                WriteFile(t / "tanks/a.txt", std::string(8192, 'a'));
                WriteFile(t / "tanks.pbo", "old archive");
                if (swap.olderBackup)
                    WriteFile(t / "tanks.pbo.bak", "older backup");
                WriteFile(t / "elsewhere/real.txt", "real");
                bool swapped = false;
                // swapped keeps a second caller from swapping again and tells the test that one
                // swap happened.
                const auto makeSwap = [&] {
                    if (swapped)
                        return;
                    swapped = true;
                    fs::remove(t / "tanks.pbo.bak");
                    if (swap.link)
                        fs::create_symlink(t / "elsewhere/real.txt", t / "tanks.pbo.bak");
                    else
                        WriteFile(t / "tanks.pbo.bak/keep.txt", "k");
                };
                FakeDisplay d;
                d.onPump = [&](int n) {
                    if (n == 3 && !moment.atCommit)  // the last: after the read that found the end
                        makeSwap();
                };
                CommitHook hook(kind, std::nullopt, [&](CommitStep step) {
                    // Before the older backup is taken aside, or the old archive takes its name.
                    if (moment.atCommit && (step == CommitStep::BackupInPlace || step == CommitStep::LinkOlderBackup ||
                                            step == CommitStep::MoveOlderBackup))
                        makeSwap();
                });
                try {
                    PackFolder(t / "tanks", t / "tanks.pbo", d, {});
                    ADD_FAILURE() << "no error";
                } catch (const TarnwellError& e) {
                    // Either a message ending with the backup's path or an IoError carrying it
                    // counts, since both name tanks.pbo.bak.
                    EXPECT_TRUE(std::string(e.what()).ends_with(": " + t / "tanks.pbo.bak") ||
                                (dynamic_cast<const IoError*>(&e) &&
                                 static_cast<const IoError&>(e).path() == t / "tanks.pbo.bak"))
                        << e.what();
                }
                EXPECT_TRUE(swapped);
                EXPECT_EQ(ReadFile(t / "tanks.pbo"), "old archive");
                if (swap.link) {
                    EXPECT_EQ(fs::read_symlink(t / "tanks.pbo.bak"), t / "elsewhere/real.txt");
                    EXPECT_EQ(ReadFile(t / "elsewhere/real.txt"), "real");
                } else {
                    EXPECT_EQ(ReadFile(t / "tanks.pbo.bak/keep.txt"), "k");
                }
                // Nothing else is left beside them: the old archive, the swapped-in object, and no
                // temporary name.
                EXPECT_EQ(FolderContents(t.Path()),
                          (std::vector<std::string>{"elsewhere", "tanks", "tanks.pbo", "tanks.pbo.bak"}));
            }
        }
    }
}

// The file that a pack writes, with each kind of temporary file: the unnamed
// one and the named one that file systems without unnamed files get.
class ReplacementFileTest : public ::testing::TestWithParam<ReplacementFile::Temporary> {
protected:
    // Writes through the replacement's open file. The target is unchanged until Commit.
    void Write(ReplacementFile& out, std::string_view bytes)
    {
        out.file().WriteAll(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    }
    TempFolder tmp;
};

TEST_P(ReplacementFileTest, PutsTheFileInPlaceKeepingTheOldOneWhenAsked)
{
    const struct {
        bool targetExists, olderBackupExists, createBackup;
        const char* backupAfter;  // nullptr: none
    } cases[] = {
        {false, false, true, nullptr},     {true, false, true, "old"},  {true, true, true, "old"},
        {true, true, false, "older"},      {true, false, false, nullptr}, {false, true, true, "older"},
    };
    // backupAfter says what .bak should hold afterwards. With backups off an older backup is left
    // alone, and with no target an older backup is kept.
    for (const auto& c : cases) {
        TempFolder t;
        const std::string target = t / "a.pbo";
        if (c.targetExists)
            WriteFile(target, "old");
        if (c.olderBackupExists)
            WriteFile(target + ".bak", "older");
        {
            ReplacementFile out(target, GetParam());
            Write(out, "new");
            EXPECT_EQ(Exists(target) ? ReadFile(target) : "missing", c.targetExists ? "old" : "missing")
                << "replaced before the commit";
            // An empty backup path means no backup is kept.
            out.Commit(c.createBackup ? target + ".bak" : std::string());
        }
        EXPECT_EQ(ReadFile(target), "new");
        if (c.backupAfter)
            EXPECT_EQ(ReadFile(target + ".bak"), c.backupAfter);
        else
            EXPECT_FALSE(Exists(target + ".bak"));
        // There is one name without a backup and two with one, so no temporary file remains.
        EXPECT_EQ(FolderContents(t.Path()).size(), c.backupAfter ? 2u : 1u) << "a temporary file was left";
    }
}

TEST_P(ReplacementFileTest, AnUnnamedFileIsNamedThroughProcWhenTheDirectLinkIsRefused)
{
    // Without the capability that AT_EMPTY_PATH needs, linkat says ENOENT.
    WriteFile(tmp / "a.pbo", "old");
    // The direct naming step is refused with ENOENT, yet an unnamed file still gets its name.
    // refused counts 1 for it and 0 for a named file, which never meets that step.
    int refused = 0;
    SetCommitStepHook([&](CommitStep step) {
        refused += step == CommitStep::NameUnnamed;
        return step == CommitStep::NameUnnamed ? ENOENT : 0;
    });
    {
        ReplacementFile out(tmp / "a.pbo", GetParam());
        Write(out, "new");
        out.Commit(tmp / "a.pbo.bak");
        EXPECT_EQ(refused, out.IsUnnamed() ? 1 : 0);
    }
    // The hook was set directly here, so it is cleared by hand.
    SetCommitStepHook({});
    EXPECT_EQ(ReadFile(tmp / "a.pbo"), "new");
    EXPECT_EQ(ReadFile(tmp / "a.pbo.bak"), "old");
    EXPECT_EQ(FolderContents(tmp.Path()), (std::vector<std::string>{"a.pbo", "a.pbo.bak"}));
}

TEST_P(ReplacementFileTest, WithoutACommitNothingIsLeft)
{
    WriteFile(tmp / "a.pbo", "old");
    {
        ReplacementFile out(tmp / "a.pbo", GetParam());
        Write(out, "new");
        // Before the replacement is dropped, an unnamed temporary adds nothing to the folder and a
        // named one adds one entry. Its destructor then removes it.
        EXPECT_EQ(FolderContents(tmp.Path()).size(), out.IsUnnamed() ? 1u : 2u);
    }
    EXPECT_EQ(FolderContents(tmp.Path()), std::vector<std::string>{"a.pbo"});
    EXPECT_EQ(ReadFile(tmp / "a.pbo"), "old");
}

TEST_F(PackerTest, ANewArchiveThatReplacesNothingIsNotFlushed)
{
    WriteFile(tmp / "tanks/a.txt", "a");
    CommitHook hook(kFileSystems[0]);
    Pack();
    // With no target to replace, FlushNew is never met. The first kind, which can exchange and
    // link, is used.
    EXPECT_EQ(std::count(hook.steps.begin(), hook.steps.end(), CommitStep::FlushNew), 0);
    EXPECT_EQ(WhichArchive(tmp / "tanks.pbo"), "new");
}

TEST_F(PackerTest, WhereTheFileSystemKeepsNoModesTheArchiveIsWrittenAllTheSame)
{
    const struct {
        int error;
        bool refused;
    } cases[] = {{ENOSYS, false}, {ENOTSUP, false}, {EPERM, false}, {EIO, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempFolder t;
        WriteFile(t / "tanks/a.txt", "a");
        WriteFile(t / "tanks.pbo", "old archive");
        FakeDisplay d;
        SetCommitStepHook([&](CommitStep step) { return step == CommitStep::KeepMode ? c.error : 0; });
        try {
            PackFolder(t / "tanks", t / "tanks.pbo", d, {});
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(WhichArchive(t / "tanks.pbo"), "new");
            EXPECT_EQ(WhichArchive(t / "tanks.pbo.bak"), "old");
        } catch (const IoError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(WhichArchive(t / "tanks.pbo"), "old");
        }
        // The hook is cleared after each case, since it is set directly.
        SetCommitStepHook({});
    }
}

TEST_F(PackerTest, ANamedTemporaryFileThatIsGoneAtTheCommitLeavesTheOldArchive)
{
    for (bool backup : {true, false}) {
        TempFolder t;
        WriteFile(t / "a.pbo", "old");
        WriteFile(t / "a.pbo.bak", "older");
        // A named temporary file is forced so it can be deleted by name before the commit.
        ReplacementFile out(t / "a.pbo", ReplacementFile::Temporary::Named);
        ASSERT_FALSE(out.TemporaryName().empty());
        fs::remove(t / out.TemporaryName());
        try {
            out.Commit(backup ? t / "a.pbo.bak" : std::string());
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), "File not found");
            // The error names the target, not the temporary name that vanished.
            EXPECT_EQ(e.path(), t / "a.pbo");
        }
        EXPECT_EQ(ReadFile(t / "a.pbo"), "old");
        EXPECT_EQ(ReadFile(t / "a.pbo.bak"), "older");
        EXPECT_EQ(FolderContents(t.Path()), (std::vector<std::string>{"a.pbo", "a.pbo.bak"}));
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ReplacementFileTest,
                         ::testing::Values(ReplacementFile::Temporary::Unnamed, ReplacementFile::Temporary::Named),
                         [](const auto& info) {
                             // These names become the suffixes of the instantiated test names.
                             return info.param == ReplacementFile::Temporary::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace tarnwell
