/*
 * Runs UnpackPbo and UnpackPboInto on archives made with PboBuilder in a temporary folder, then
 * checks the files written, the outcome counts, and what FakeDisplay recorded: statuses, results,
 * messages, progress and pumps. The fixture writes each archive as tanks.pbo by default, so its
 * output folder is tanks beside it. Several tests set FakeDisplay's onPump callback, which runs at
 * each pump with its count. They use it to cancel, to put a file at the output path, to shrink the
 * archive, or to end a forked child partway through a run. Old output folders and leftover
 * temporary folders are checked after success, cancel, error and kill.
 */
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::DescribeTree;
using test::Exists;
using test::FakeDisplay;
using test::PboBuilder;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

class UnpackerTest : public ::testing::Test {
protected:
    // Writes the bytes under tmp and returns the full path. Reusing a name overwrites the earlier
    // archive, as the loops rely on.
    std::string Archive(const std::string& bytes, const std::string& name = "tanks.pbo")
    {
        WriteFile(tmp / name, bytes);
        return tmp / name;
    }

    TempFolder tmp;
    FakeDisplay display;
};

// Names with backslashes or slashes both make subfolders, and the stale tanks folder is replaced,
// not merged. 11 + 3 + 0 bytes give the total of 14, and the last status shows the last name with
// backslashes.
TEST_F(UnpackerTest, UnpacksIntoAFreshFolderNamedAfterTheArchive)
{
    const std::string archive = Archive(
        PboBuilder().Entry("config.cpp", "class X {};").Entry("data\\tank.p3d", "P3D").Entry("data/sub/t.paa", "")
            .End().Bytes());
    WriteFile(tmp / "tanks/old.txt", "stale");
    UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "config.cpp = 11:class X {};\n"
                                           "data/sub/t.paa = 0:\n"
                                           "data/tank.p3d = 3:P3D\n");
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.filesUnpacked, 3u);
    EXPECT_EQ(display.result, "Unpacked files: 3\tTotal size: 14 bytes");
    EXPECT_TRUE(display.resultVisible);
    EXPECT_FALSE(display.statusVisible);
    EXPECT_EQ(display.statuses.front(), "Initialization...");
    EXPECT_EQ(display.LastStatus(), "Unpacking data\\sub\\t.paa");
    EXPECT_EQ(display.progressMax, 14u);
    // A run nobody cancelled leaves CancelFlag at 0.
    EXPECT_EQ(CancelFlag, 0);
}

// These 21 zero bytes read as an archive with no entries. The old folder goes and, with nothing to
// write, no new folder appears.
TEST_F(UnpackerTest, AnEmptyArchiveRemovesTheOldFolderAndMakesNoNewOne)
{
    const std::string archive = Archive(std::string(21, '\0'));
    WriteFile(tmp / "tanks/old.txt", "stale");
    UnpackPbo(archive, display);
    EXPECT_FALSE(Exists(tmp / "tanks"));
    EXPECT_EQ(display.result, "Unpacked files: 0\tTotal size: 0 bytes");
}

// Pumps are counted per read: size / 8192 whole blocks, plus one final read even when it gets
// nothing. 8192 gives 1 + 1 = 2, 16384 gives 2 + 1 = 3, 20000 gives 2 + 1 (3616 bytes) = 3, and 0
// gives just the final read.
TEST_F(UnpackerTest, CopiesInBlocksOf8192AndThenTheRest)
{
    const struct {
        std::size_t size;
        int pumps;  // one per read: whole blocks, then the rest (maybe nothing)
    } cases[] = {{0, 1}, {1, 1}, {8191, 1}, {8192, 2}, {20000, 3}, {16384, 3}};
    for (const auto& c : cases) {
        std::string data(c.size, 'x');
        // Byte i is i * 7, so a block written at the wrong place would not compare equal.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        fs::remove_all(tmp / "tanks");  // removing the last case's output pumps too
        FakeDisplay d;
        TempFolder::Remove(tmp / "tanks");  // removing an old folder would add pumps
        UnpackPbo(Archive(PboBuilder().Entry("f.bin", data).End().Bytes()), d);
        EXPECT_EQ(ReadFile(tmp / "tanks/f.bin"), data) << c.size;
        EXPECT_EQ(d.pumps, c.pumps) << c.size;
    }
}

TEST_F(UnpackerTest, ProgressStopsAtTheLastTotalDivisibleByFive)
{
    // Totals after each block: 8192, 8194 (final read of 2): neither divisible by 5.
    // With 8195 bytes the final total 8195 is.
    UnpackPbo(Archive(PboBuilder().Entry("a", std::string(8194, 'a')).End().Bytes()), display);
    // Progress is only set at such totals, so here it never moved from 0.
    EXPECT_EQ(display.progress, 0u);
    FakeDisplay d2;
    UnpackPbo(Archive(PboBuilder().Entry("a", std::string(8195, 'a')).End().Bytes()), d2);
    EXPECT_EQ(d2.progress, 8195u);
}

TEST_F(UnpackerTest, ReadsPastTheProductHeader)
{
    const std::string archive =
        Archive(test::ResistanceProductHeader() + PboBuilder().Entry("intro\\mission.sqm", "sqm").End().Bytes());
    UnpackPbo(archive, display);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "intro/mission.sqm = 3:sqm\n");
}

// Five names point outside tanks or at no file: climbing above it, rooted, climbing through a
// subfolder, ending in a separator, or going through a subfolder and back. Only good.txt is
// written.
TEST_F(UnpackerTest, EntriesThatWouldLandOutsideTheFolderArePassedOver)
{
    const std::string archive = Archive(PboBuilder()
                                            .Entry("..\\..\\evil.dll", "EVIL")
                                            .Entry("\\rooted.txt", "ROOT")
                                            .Entry("a\\..\\..\\up.txt", "UP")
                                            .Entry("dir\\", "DIR")
                                            .Entry("a\\..\\inside.txt", "in")
                                            .Entry("good.txt", "good")
                                            .End()
                                            .Bytes());
    UnpackOutcome outcome = UnpackPbo(archive, display);
    // "a\..\inside.txt" would land inside, but as another name's alias:
    // only plain paths are files.
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "good.txt = 4:good\n");
    const fs::path parent = fs::path(tmp.Path()).parent_path();
    EXPECT_FALSE(Exists((parent / "evil.dll").string()));
    EXPECT_FALSE(Exists((parent.parent_path() / "evil.dll").string()));
    EXPECT_FALSE(Exists(tmp / "up.txt"));
    EXPECT_FALSE(Exists("/rooted.txt"));
    EXPECT_EQ(outcome.filesUnpacked, 1u);
    EXPECT_EQ(display.result, "Unpacked files: 1\tTotal size: 4 bytes");
    // Each is told, by name, in header order.
    EXPECT_EQ(outcome.passedOverCount, 5u);
    EXPECT_EQ(outcome.passedOverNames,
              (std::vector<std::string>{"..\\..\\evil.dll", "\\rooted.txt", "a\\..\\..\\up.txt", "dir\\",
                                        "a\\..\\inside.txt"}));
    EXPECT_EQ(PassedOverText(outcome), "Passed over 5 entries whose names give no file inside the output folder:\n"
                                       "  ..\\..\\evil.dll\n  \\rooted.txt\n  a\\..\\..\\up.txt\n  dir\\\n"
                                       "  a\\..\\inside.txt");
}

// With one entry the text uses the singular. The newline and the 0x1b control byte in the name are
// written as \n and \x1b escapes, so the name stays on its own line.
TEST_F(UnpackerTest, WhatIsPassedOverIsToldInOneLineForOneAndEscaped)
{
    UnpackOutcome outcome =
        UnpackPbo(Archive(PboBuilder().Entry("..\\x\n\x1b[2Jy", "E").Entry("ok.txt", "ok").End().Bytes()), display);
    EXPECT_EQ(PassedOverText(outcome),
              "Passed over 1 entry whose name gives no file inside the output folder:\n  ..\\x\\n\\x1b[2Jy");
    // A second run over the same tanks folder passes nothing over, and then the text is empty.
    outcome = UnpackPbo(Archive(PboBuilder().Entry("ok.txt", "ok").End().Bytes()), display);
    EXPECT_EQ(outcome.passedOverCount, 0u);
    EXPECT_EQ(PassedOverText(outcome), "");
}

TEST_F(UnpackerTest, ManyEntriesInARowPassedOverDoNotHoldUpTheRest)
{
    PboBuilder builder;
    for (int i = 0; i < 300; ++i)
        builder.Entry("..\\out" + std::to_string(i), "x");
    builder.Entry("last.txt", "last");
    UnpackOutcome outcome = UnpackPbo(Archive(builder.End().Bytes()), display);
    EXPECT_EQ(outcome.filesUnpacked, 1u);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "last.txt = 4:last\n");
    // Told: the first few by name, and a count of the others.
    EXPECT_EQ(outcome.passedOverCount, 300u);
    // The kept names run from ..\out0 to ..\out9, so ten are kept, and the text ends with a count
    // of the 290 others.
    ASSERT_EQ(outcome.passedOverNames.size(), kPassedOverNamesKept);
    EXPECT_EQ(outcome.passedOverNames.back(), "..\\out9");
    const std::string text = PassedOverText(outcome);
    EXPECT_TRUE(text.starts_with("Passed over 300 entries whose names give no file inside the output folder:\n"
                                 "  ..\\out0\n  ..\\out1\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\n  ..\\out9\n  and 290 more")) << text;
}

// The folders of each entry are made below the ones the entry before it
// shares, whatever order the entries come in: back to an earlier folder,
// into a sibling whose name begins like it ("ab" after "a\\b"), deeper and
// up again.
TEST_F(UnpackerTest, EveryEntrysFoldersAreMadeInAnyOrder)
{
    const std::string archive = Archive(PboBuilder()
                                            .Entry("a\\b\\c.txt", "1")
                                            .Entry("ab\\x.txt", "2")
                                            .Entry("a\\bc\\d.txt", "3")
                                            .Entry("a\\b\\e\\f.txt", "4")
                                            .Entry("a\\b\\g.txt", "5")
                                            .Entry("z.txt", "6")
                                            .Entry("a\\h.txt", "7")
                                            .Entry("a\\b\\e\\i\\j.txt", "8")
                                            .End()
                                            .Bytes());
    const UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_EQ(outcome.filesUnpacked, 8u);
    EXPECT_FALSE(outcome.stoppedEarly);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a/b/c.txt = 1:1\n"
                                           "a/b/e/f.txt = 1:4\n"
                                           "a/b/e/i/j.txt = 1:8\n"
                                           "a/b/g.txt = 1:5\n"
                                           "a/bc/d.txt = 1:3\n"
                                           "a/h.txt = 1:7\n"
                                           "ab/x.txt = 1:2\n"
                                           "z.txt = 1:6\n");
}

// The first a.txt is longer, so the second must truncate it. Both still count toward the result:
// 20 + 6 = 26 bytes.
TEST_F(UnpackerTest, ALaterEntryOfTheSameNameReplacesTheEarlierOne)
{
    UnpackPbo(Archive(PboBuilder().Entry("a.txt", "the longer first one").Entry("a.txt", "second").End().Bytes()),
              display);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 6:second\n");
    EXPECT_EQ(display.result, "Unpacked files: 2\tTotal size: 26 bytes");
}

// big.bin takes six reads, five whole 8192-byte blocks and 100 more bytes. Cancelling at pump 2
// lets it finish, and next.txt is never begun. The new folder is removed, since none stood there
// before.
TEST_F(UnpackerTest, CancelDuringALargeEntryCompletesItAndStopsBeforeTheNext)
{
    const std::string big(5 * 8192 + 100, 'b');
    const std::string archive =
        Archive(PboBuilder().Entry("big.bin", big).Entry("next.txt", "n").End().Bytes());
    display.onPump = test::CancelAtPump(2);
    UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.filesUnpacked, 1u);
    EXPECT_EQ(display.pumps, 8);  // six: the whole first entry was copied; two as the folder went
    EXPECT_FALSE(Exists(tmp / "tanks"));
    EXPECT_EQ(display.progress, 0u);
    EXPECT_EQ(display.result, "Unpacking canceled");
    EXPECT_TRUE(display.resultVisible);
    // A cancelled run leaves CancelFlag at 1.
    EXPECT_EQ(CancelFlag, 1);
}

// Cancelling at the only entry's one pump still ends as cancelled and removes what was written.
TEST_F(UnpackerTest, CancelDuringTheLastEntryStillRemovesTheFolder)
{
    const std::string archive = Archive(PboBuilder().Entry("a.txt", "aaaaa").End().Bytes());
    display.onPump = test::CancelAtPump(1);
    UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(Exists(tmp / "tanks"));
    EXPECT_EQ(display.progress, 5u);  // keeps its last position
    EXPECT_EQ(display.result, "Unpacking canceled");
}

// A file is put at tanks during the first pump, both where nothing stood and over an empty folder.
// The run must then throw, leave that file as it is, and leave nothing else beside it in tmp.
TEST_F(UnpackerTest, AFileThatAppearsAtTheOutputPathDuringTheRunEndsItAndStays)
{
    const std::string archive =
        Archive(PboBuilder().Entry("big.bin", std::string(3 * 8192, 'b')).Entry("a.txt", "a").End().Bytes());
    for (const bool oldFolder : {false, true}) {
        SCOPED_TRACE(oldFolder ? "over an empty folder" : "where nothing stood");
        fs::remove_all(tmp / "tanks");
        if (oldFolder)
            fs::create_directory(tmp / "tanks");
        FakeDisplay d;
        d.onPump = [&](int pump) {
            if (pump == 1) {  // another program puts a file there
                fs::remove_all(tmp / "tanks");
                WriteFile(tmp / "tanks", "someone's file");
            }
        };
        EXPECT_THROW(UnpackPbo(archive, d), TarnwellError);
        EXPECT_EQ(ReadFile(tmp / "tanks"), "someone's file");
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(tmp.Path()))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"tanks", "tanks.pbo"}));  // nothing hidden left
    }
}

TEST_F(UnpackerTest, ACantCreateStopIsReportedAndLeavesNothingOfTheEntriesAfterIt)
{
    // The entry "data" is a file where the next entry needs a folder.
    const std::string archive = Archive(PboBuilder()
                                            .Entry("a.txt", "a")
                                            .Entry("data", "d")
                                            .Entry("data\\b.txt", "b")
                                            .Entry("c.txt", "c")
                                            .Entry("later\\deep\\e.txt", "e")
                                            .End()
                                            .Bytes());
    UnpackOutcome outcome = UnpackPboInto(archive, tmp / "tanks", display);
    EXPECT_TRUE(outcome.stoppedEarly);
    EXPECT_EQ(display.messages, std::vector<std::string>{"Can't create " + tmp / "tanks/data/"});
    EXPECT_EQ(display.result, "Unpacked files: 2\tTotal size: 2 bytes");
    // Nothing of the entries after the stop is left behind.
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 1:a\ndata = 1:d\n");
}

TEST_F(UnpackerTest, AnEntryThatRunsPastTheArchivesEndIsAnErrorAfterTheEntriesBeforeIt)
{
    // Small entries are written by the preparing thread, large ones copied
    // another way, compressed ones expanded: the end is found before any of
    // them is begun, and the cut entry leaves no file.
    const struct {
        const char* what;
        std::string archive;
        std::size_t cut;
    } cases[] = {
        {"small", PboBuilder().Entry("a.txt", "aaaa").Entry("b.txt", "bbbb").Entry("c.txt", "c").End().Bytes(), 3},
        {"large", PboBuilder().Entry("a.txt", "aaaa").Entry("b.txt", std::string(300000, 'L')).End().Bytes(), 100000},
        {"compressed", PboBuilder().Entry("a.txt", "aaaa").Record("b.txt", 0x43707273, 40, 0, 0, 12).End().Data(
                                       std::string(12, '\xff')).Bytes(), 2},
    };
    // Cuts: small drops 3 bytes, c.txt's one and the last two of b.txt; large drops 100000 of
    // b.txt's 300000; compressed drops 2 of its 12 stored bytes. Each time b.txt is the entry that
    // runs past the end.
    for (const auto& c : cases) {
        TempFolder::Remove(tmp / "tanks");
        FakeDisplay d;
        const std::string archive = Archive(c.archive.substr(0, c.archive.size() - c.cut));
        try {
            UnpackPbo(archive, d);
            ADD_FAILURE() << c.what << ": a short archive was unpacked";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), kReadBeyondEndOfFile) << c.what;
            // No folder stood there: the entries before the damage take its
            // place, and the message says so.
            EXPECT_EQ(std::string(e.what()), "Read beyond end of file for entry b.txt in " + archive +
                                                 "; the folder " + tmp / "tanks" +
                                                 " holds only what was unpacked before the damage: 1 entry")
                << c.what;
        }
        // Only a.txt is left, the status is still showing, and no result is shown.
        EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 4:aaaa\n") << c.what;
        EXPECT_TRUE(d.statusVisible) << c.what;
        EXPECT_FALSE(d.resultVisible) << c.what;
    }
}

// At pump 1 the archive, holding a 3 MiB entry, is cut to 200 bytes plus 1.5 MiB, so big.bin's
// data end sooner than its header says. Only the message's start, up to the semicolon, is checked.
TEST_F(UnpackerTest, AnArchiveThatShrinksDuringTheRunEndsItWithTheSameError)
{
    const std::string big(3 << 20, 'B');
    const std::string archive = Archive(PboBuilder().Entry("big.bin", big).Entry("after.txt", "a").End().Bytes());
    display.onPump = [&](int pump) {
        if (pump == 1)
            fs::resize_file(archive, 200 + (3 << 19));
    };
    try {
        UnpackPbo(archive, display);
        ADD_FAILURE() << "a shrunk archive was unpacked";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Read beyond end of file for entry big.bin in " + archive + ";", 0), 0u)
            << e.what();
    }
}

TEST_F(UnpackerTest, ALargeEntryAfterOneThatIsPassedOverComesOutWhole)
{
    // The passed-over entry's bytes are read past: the large entry, copied
    // from where the reading stands, begins after them.
    std::string big(300 * 1024, '\0');
    // Byte i is the low byte of (i * 131) >> 3, a pattern that any shift by the 1000 skipped bytes
    // would break.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 3);
    const std::string archive = Archive(
        PboBuilder().Entry("..\\x.txt", std::string(1000, 'x')).Entry("big.bin", big).Entry("c.txt", "c").End().Bytes());
    UnpackPbo(archive, display);
    EXPECT_TRUE(ReadFile(tmp / "tanks/big.bin") == big);
    EXPECT_EQ(ReadFile(tmp / "tanks/c.txt"), "c");
    // The passed-over entry's 1000 bytes are not counted: only big.bin plus c.txt's one byte.
    EXPECT_EQ(display.result, "Unpacked files: 2\tTotal size: " + std::to_string(big.size() + 1) + " bytes");
}

TEST_F(UnpackerTest, OfSeveralEntriesOfOneNameTheFileHoldsTheLastThatTheRunReaches)
{
    const struct {
        const char* what;
        std::string archive;
        std::size_t cut;
        const char* tree;
    } cases[] = {
        {"all read", PboBuilder().Entry("a.txt", "one").Entry("b.txt", "b").Entry("a.txt", "two").Entry(
             "sub\\..\\a.txt", "three").End().Bytes(), 0, "a.txt = 3:two\nb.txt = 1:b\n"},  // the alias is passed over
        {"the last cut off", PboBuilder().Entry("a.txt", "one").Entry("b.txt", "b").Entry("a.txt", "two").End().Bytes(),
         1, "a.txt = 3:one\nb.txt = 1:b\n"},
    };
    // In the first case a.txt is written twice and the alias sub\..\a.txt is passed over, leaving
    // two. In the second, dropping one byte cuts the second a.txt short, so the run stops before
    // writing it and one stays.
    for (const auto& c : cases) {
        TempFolder::Remove(tmp / "tanks");
        FakeDisplay d;
        try {
            UnpackPbo(Archive(c.archive.substr(0, c.archive.size() - c.cut)), d);
        } catch (const IoError&) {
        }
        EXPECT_EQ(DescribeTree(tmp / "tanks"), c.tree) << c.what;
    }
    // After the loop tanks holds the second case's output: the cut entry left the earlier file of
    // the same name whole.
    EXPECT_EQ(ReadFile(tmp / "tanks/a.txt"), "one");
}

// A forked child runs the unpack and leaves at pump 2 through _exit, which runs no cleanup, as a
// killed process would. Exit status 0 shows it ended at the pump, since falling through exits with
// 1.
TEST_F(UnpackerTest, AKilledRunLeavesTheOldFolderAndTheNextRunWorks)
{
    WriteFile(tmp / "tanks/old.txt", "old");
    const std::string archive =
        Archive(PboBuilder().Entry("big.bin", std::string(4 * 8192, 'b')).Entry("a.txt", "a").End().Bytes());
    const pid_t child = ::fork();
    if (child == 0) {
        FakeDisplay d;
        d.onPump = [](int pump) {
            if (pump == 2)
                ::_exit(0);
        };
        UnpackPbo(archive, d);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "old.txt = 3:old\n");
    // Leftovers are found in tmp by their .tarnwell- name prefix.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        if (e.path().filename().string().rfind(".tarnwell-", 0) == 0)
            left.push_back(e.path().string());
    EXPECT_EQ(left.size(), 1u);  // the half-written new folder

    // A normal run afterwards replaces the old folder, with the leftover still there, and writes
    // every entry.
    UnpackPbo(archive, display);
    EXPECT_TRUE(ReadFile(tmp / "tanks/big.bin") == std::string(4 * 8192, 'b'));
    EXPECT_EQ(ReadFile(tmp / "tanks/a.txt"), "a");
    EXPECT_FALSE(Exists(tmp / "tanks/old.txt"));
}

// Three failures are checked: a .zip name is refused with PboError, a missing file gives IoError
// "File not found" with its path, and a 10-byte header gives PboError. Afterwards the status still
// shows its first text and keep.txt is kept.
TEST_F(UnpackerTest, RefusalsAndErrorsLeaveTheOutputFolderAlone)
{
    WriteFile(tmp / "tanks/keep.txt", "keep");
    WriteFile(tmp / "tanks.zip", PboBuilder().Entry("a", "a").End().Bytes());
    EXPECT_THROW(UnpackPbo(tmp / "tanks.zip", display), PboError);
    try {
        UnpackPbo(tmp / "tanks.pbo", display);
        ADD_FAILURE() << "a missing archive was unpacked";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.path(), tmp / "tanks.pbo");
    }
    const std::string truncatedHeader = Archive(PboBuilder().Entry("a.txt", "a").End().Bytes().substr(0, 10));
    try {
        UnpackPbo(truncatedHeader, display);
        ADD_FAILURE() << "a truncated header was accepted";
    } catch (const PboError& e) {
        EXPECT_EQ(e.what(), "Not a PBO archive, or damaged: " + truncatedHeader);
    }
    EXPECT_EQ(display.LastStatus(), "Initialization...");
    EXPECT_TRUE(display.statusVisible);
    EXPECT_EQ(ReadFile(tmp / "tanks/keep.txt"), "keep");
}

// huge.bin's size, 0x80000000, is negative as a signed 32-bit value. The run throws PboError after
// writing ok.txt and before later\x.txt.
TEST_F(UnpackerTest, ANegativeSizeEndsTheRunWithAnError)
{
    const std::string archive =
        Archive(PboBuilder()
                    .Entry("ok.txt", "ok")
                    .Record("huge.bin", 0, 0, 0, 0, 0x80000000u)
                    .Entry("later\\x.txt", "x")
                    .End()
                    .Bytes());
    EXPECT_THROW(UnpackPbo(archive, display), PboError);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "ok.txt = 2:ok\n");
}

}  // namespace
}  // namespace tarnwell
