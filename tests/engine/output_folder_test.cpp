// An unpack that replaces its output folder: the new folder takes the old
// one's place only once the run has finished, on every system.

#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/platform.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::DescribeTree;
using test::Exists;
using test::FakeDisplay;
using test::NativePath;
using test::PboBuilder;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// This is DescribeTree's text for what MakeOldFolder writes, one line per file as path =
// size:contents. A test that expects it shows the old folder came through unchanged.
constexpr char kOldTree[] = "old.txt = 3:old\nsub/keep.bin = 4:keep\n";

// Each test gets a fresh TempFolder. The archive is tanks.pbo there, and UnpackPbo writes into the
// tanks folder beside it. archiveAndFolder is what Beside lists once a run has left no hidden
// folder behind.
class OutputFolderTest : public ::testing::Test {
protected:
    std::string Archive(const std::string& bytes)
    {
        WriteFile(tmp / "tanks.pbo", bytes);
        return NativePath(tmp / "tanks.pbo");
    }

    void MakeOldFolder()
    {
        WriteFile(tmp / "tanks/old.txt", "old");
        WriteFile(tmp / "tanks/sub/keep.bin", "keep");
        // The folder's identity is kept so a test can show that the same folder still stands, not
        // one rebuilt with equal contents.
        oldIdentity = IdentityOf(tmp / "tanks");
    }

    // The names beside the archive: hidden folders left behind show here.
    std::vector<std::string> Beside() const
    {
        std::vector<std::string> names;
        // Only tmp's own entries are listed, not what lies below them. Sorting makes the
        // comparison independent of directory order.
        for (const auto& e : fs::directory_iterator(tmp.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder tmp;
    FakeDisplay display;
    std::optional<FileIdentity> oldIdentity;
    const std::vector<std::string> archiveAndFolder{"tanks", "tanks.pbo"};
};

TEST_F(OutputFolderTest, ASuccessfulRunReplacesTheOldFolderAndLeavesNothingBeside)
{
    MakeOldFolder();
    const UnpackOutcome outcome =
        UnpackPbo(Archive(PboBuilder().Entry("a.txt", "new").Entry("data\\b.txt", "b").End().Bytes()), display);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 3:new\ndata/b.txt = 1:b\n");
    EXPECT_EQ(Beside(), archiveAndFolder);
    EXPECT_EQ(outcome.filesUnpacked, 2u);
    EXPECT_EQ(display.result, "Unpacked files: 2\tTotal size: 4 bytes");
    EXPECT_TRUE(display.messages.empty());
}

TEST_F(OutputFolderTest, ACancelLeavesTheOldFolderAsItWas)
{
    MakeOldFolder();
    const std::string archive =
        Archive(PboBuilder().Entry("big.bin", std::string(5 * 8192, 'b')).Entry("next.txt", "n").End().Bytes());
    // A Cancel at pump 2 ends the run early. The identity check and Beside then show the old
    // folder was never moved and no half-written folder remains. The run leaves CancelFlag set.
    display.onPump = test::CancelAtPump(2);
    const UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), kOldTree);
    EXPECT_EQ(IdentityOf(tmp / "tanks"), oldIdentity);
    EXPECT_EQ(Beside(), archiveAndFolder);
    EXPECT_EQ(display.result, "Unpacking canceled");
    EXPECT_EQ(CancelFlag, 1);
}

TEST_F(OutputFolderTest, AnErrorOrAStopLeavesTheOldFolderAsItWas)
{
    // The 300-byte entry's data comes last, so cutting 100 bytes off the end leaves it short.
    std::string cut = PboBuilder().Entry("a.txt", "a").Entry("b.txt", std::string(300, 'b')).End().Bytes();
    cut.resize(cut.size() - 100);
    // The last field of b.bin's record, 0x80000000, has only its top bit set, so read as a signed
    // 32-bit size it is negative. In the stopping case "data" is written as a file, so data\\x.txt
    // cannot get its folder. That run stops after two files of 1 byte each.
    const struct {
        const char* what;
        std::string archive;
        bool stops;  // with "Can't create " rather than an error
    } cases[] = {
        {"a negative size", PboBuilder().Entry("a.txt", "a").Record("b.bin", 0, 0, 0, 0, 0x80000000u).End().Bytes(),
         false},
        {"a short archive", cut, false},
        {"a file where a folder must be",
         PboBuilder().Entry("a.txt", "a").Entry("data", "d").Entry("data\\x.txt", "x").End().Bytes(), true},
    };
    for (const auto& c : cases) {
        // Removing and rebuilding the folder gives every case a fresh oldIdentity to compare
        // against.
        TempFolder::Remove(tmp / "tanks");
        MakeOldFolder();
        FakeDisplay d;
        if (c.stops) {
            const UnpackOutcome outcome = UnpackPbo(Archive(c.archive), d);
            EXPECT_TRUE(outcome.stoppedEarly) << c.what;
            EXPECT_EQ(d.messages, std::vector<std::string>{"Can't create " + NativePath(tmp / "tanks/data/")})
                << c.what;
            EXPECT_EQ(d.result, "Unpacked files: 2\tTotal size: 2 bytes") << c.what;
        } else {
            EXPECT_THROW(UnpackPbo(Archive(c.archive), d), TarnwellError) << c.what;
            // A run that throws leaves its status line showing.
            EXPECT_TRUE(d.statusVisible) << c.what;
        }
        EXPECT_EQ(DescribeTree(tmp / "tanks"), kOldTree) << c.what;
        EXPECT_EQ(IdentityOf(tmp / "tanks"), oldIdentity) << c.what;
        EXPECT_EQ(Beside(), archiveAndFolder) << c.what;
    }
}

TEST_F(OutputFolderTest, WhereNoOldFolderHoldsAnythingWhatWasWrittenStays)
{
    std::string cut = PboBuilder().Entry("a.txt", "a").Entry("b.txt", std::string(300, 'b')).End().Bytes();
    cut.resize(cut.size() - 100);
    // Without an old folder, or with an empty one, the file written before the error stays. a.txt
    // is kept and no hidden folder is left beside it.
    for (bool emptyFolder : {false, true}) {
        TempFolder::Remove(tmp / "tanks");
        if (emptyFolder)
            fs::create_directory(tmp / "tanks");
        EXPECT_THROW(UnpackPbo(Archive(cut), display), IoError);
        EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 1:a\n") << emptyFolder;
        EXPECT_EQ(Beside(), archiveAndFolder) << emptyFolder;
    }
}

TEST_F(OutputFolderTest, TheWindowProcessesMessagesWhileTheOldFolderIsRemoved)
{
    MakeOldFolder();
    for (int i = 0; i < 20; ++i)
        WriteFile(tmp / ("tanks/many/f" + std::to_string(i)), "x");
    // A Cancel click once the new folder is in place comes too late to
    // cancel anything: the run ends as a completed one.
    int pumpsAfterPut = 0;
    // Pumps are counted only once new.txt is visible, that is, after the new folder is in place.
    // At least 20 such pumps, with 20 extra files in the old folder, show the window is pumped
    // while it is removed.
    display.onPump = [&](int) {
        if (Exists(tmp / "tanks/new.txt")) {
            ++pumpsAfterPut;
            CancelFlag = 1;
        }
    };
    const UnpackOutcome outcome = UnpackPbo(Archive(PboBuilder().Entry("new.txt", "n").End().Bytes()), display);
    EXPECT_GE(pumpsAfterPut, 20);
    EXPECT_FALSE(outcome.cancelled);
    // The Cancel set in those pumps is cleared by the run, so the flag ends at 0.
    EXPECT_EQ(CancelFlag, 0);
    EXPECT_EQ(display.result, "Unpacked files: 1\tTotal size: 1 bytes");
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "new.txt = 1:n\n");
    EXPECT_EQ(Beside(), archiveAndFolder);
}

TEST_F(OutputFolderTest, HiddenFoldersLeftByAKilledRunAreNoObstacle)
{
    MakeOldFolder();
    WriteFile(tmp / ".tarnwell-Xq3d9A/half.txt", "half");
    WriteFile(tmp / ".tarnwell-Xq3d9B", "a file");
    // The hidden folder and the hidden file with the run's prefix stay where they are, half.txt
    // included, and the run still unpacks into tanks.
    UnpackPbo(Archive(PboBuilder().Entry("a.txt", "a").End().Bytes()), display);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 1:a\n");
    EXPECT_EQ(ReadFile(tmp / ".tarnwell-Xq3d9A/half.txt"), "half");
    EXPECT_EQ(Beside(), (std::vector<std::string>{".tarnwell-Xq3d9A", ".tarnwell-Xq3d9B", "tanks", "tanks.pbo"}));
}

TEST_F(OutputFolderTest, IntoAFolderBelowTheOutputFolderTheWholeFolderIsReplaced)
{
    WriteFile(tmp / "out/stale.txt", "stale");
    WriteFile(tmp / "out/x/stale.txt", "stale");
    // The last argument places the entries in x/mod/y below out. Yet out is replaced whole, so
    // stale.txt in out and in out/x are both gone.
    UnpackPboInto(Archive(PboBuilder().Entry("a.txt", "a").End().Bytes()), NativePath(tmp / "out"), display,
                  NativePath("x/mod/y"));
    EXPECT_EQ(DescribeTree(tmp / "out"), "x/mod/y/a.txt = 1:a\n");
    EXPECT_EQ(Beside(), (std::vector<std::string>{"out", "tanks.pbo"}));
}

TEST_F(OutputFolderTest, AFileOrALinkWhereTheOutputFolderGoesIsReplacedAndNoLinkIsFollowed)
{
    const struct {
        const char* what;
        const char* link;  // what a link points at, else a file stands there
    } cases[] = {
        {"a file", nullptr},
#ifndef _WIN32
        {"a link to a folder", "elsewhere"},
        {"a link to a file", "elsewhere/kept.txt"},
        {"a dangling link", "missing"},
#endif
    };
    // Each case uses its own TempFolder, and on Windows only the file case runs.
    // elsewhere/kept.txt must be unchanged afterwards, so a run that followed a link into
    // elsewhere would show up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t;
        WriteFile(t / "elsewhere/kept.txt", "kept");
        if (c.link)
            fs::create_symlink(t / c.link, t / "tanks");
        else
            WriteFile(t / "tanks", "a file");
        WriteFile(t / "tanks.pbo", PboBuilder().Entry("a.txt", "a").End().Bytes());
        FakeDisplay d;
        UnpackPbo(NativePath(t / "tanks.pbo"), d);
        EXPECT_TRUE(IsRealFolder(NativePath(t / "tanks")));
        EXPECT_EQ(DescribeTree(t / "tanks"), "a.txt = 1:a\n");
        EXPECT_EQ(DescribeTree(t / "elsewhere"), "kept.txt = 4:kept\n");
        EXPECT_EQ(d.result, "Unpacked files: 1\tTotal size: 1 bytes");
    }
}

TEST_F(OutputFolderTest, AnArchiveInsideTheFolderItWouldReplaceIsRefusedBeforeAnyChange)
{
    MakeOldFolder();
    WriteFile(tmp / "tanks/real.pbo", PboBuilder().Entry("a.txt", "a").End().Bytes());
    const std::string before = DescribeTree(tmp / "tanks");
    const struct {
        const char* what;
        std::string archive;
        std::string output;
    } cases[] = {
        {"the folder named after it holds it", NativePath(tmp / "tanks/real.pbo"), NativePath(tmp / "tanks")},
#ifndef _WIN32
        {"a link beside the folder points into it", NativePath(tmp / "tanks.pbo"), NativePath(tmp / "tanks")},
#endif
    };
#ifndef _WIN32
    // The link is made after the cases are listed. For the second case, tanks.pbo beside the
    // folder resolves to tanks/real.pbo inside it.
    fs::create_symlink(tmp / "tanks/real.pbo", tmp / "tanks.pbo");
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisplay d;
        try {
            UnpackPboInto(c.archive, c.output, d);
            ADD_FAILURE() << "no error";
        } catch (const PboError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The archive lies inside the folder that unpacking it would replace: " + c.archive + " in " +
                          c.output);
        }
        // The refusal comes before any change, so the tree and the folder's identity are as they
        // were.
        EXPECT_EQ(DescribeTree(tmp / "tanks"), before);
        EXPECT_EQ(IdentityOf(tmp / "tanks"), oldIdentity);
    }
}

TEST_F(OutputFolderTest, TheRunsOwnFilesAreWrittenBeforeTheOldFolderIsTouched)
{
    MakeOldFolder();
    // Each OwnFile pairs a path in the output folder with the text written there. $PBOPREFIX$
    // holds "tanks\n" (6 bytes) and deep/pbo.json holds "{}\n" (3 bytes). That is why DescribeTree
    // shows their newlines as blank lines.
    const std::vector<OwnFile> own{{"$PBOPREFIX$", "tanks\n"}, {NativePath("deep/pbo.json"), "{}\n"}};
    // An entry's folder takes one of their names: refused, the old folder stays.
    EXPECT_THROW(UnpackPboInto(Archive(PboBuilder().Entry("$PBOPREFIX$\\x.txt", "x").End().Bytes()),
                               NativePath(tmp / "tanks"), display, {}, own),
                 IoError);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), kOldTree);
    EXPECT_EQ(Beside(), archiveAndFolder);

    UnpackPboInto(Archive(PboBuilder().Entry("a.txt", "a").End().Bytes()), NativePath(tmp / "tanks"), display, {},
                  own);
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "$PBOPREFIX$ = 6:tanks\n\na.txt = 1:a\ndeep/pbo.json = 3:{}\n\n");
    EXPECT_EQ(Beside(), archiveAndFolder);
}

TEST_F(OutputFolderTest, AFolderLeftAsideByAStoppedRunIsNamedWhenTheOutputFolderIsMissing)
{
    // Where folders cannot exchange names, a kill between the two renames
    // leaves the old folder under a hidden name and none at the output's.
    WriteFile(tmp / ".tarnwell-Ab12Cd/old.txt", "old");
    WriteFile(tmp / ".tarnwell-Ab12Ce", "a file");
    // Only the hidden folder, which still holds old.txt, is named in the message. The hidden file
    // with the same prefix beside it is not named.
    UnpackPbo(Archive(PboBuilder().Entry("a.txt", "a").End().Bytes()), display);
    EXPECT_EQ(display.messages,
              std::vector<std::string>{"A run that was stopped left a hidden folder beside " + NativePath(tmp / "tanks") +
                                       " (it may hold the folder's old files): " + NativePath(tmp / ".tarnwell-Ab12Cd")});
    EXPECT_EQ(ReadFile(tmp / ".tarnwell-Ab12Cd/old.txt"), "old");
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 1:a\n");
}

#ifndef _WIN32
TEST(OutputFolderLeftovers, WhatCannotBeDeletedOfTheOldFolderIsNamedWithItsHiddenFolder)
{
    TempFolder t(test::ImmutableFile::FolderPrefix());
    WriteFile(t / "tanks/stuck.txt", "stuck");
    WriteFile(t / "tanks/gone.txt", "gone");
    test::ImmutableFile stuck(t / "tanks/stuck.txt");
    if (!stuck.IsSet())
        GTEST_SKIP() << "cannot make a file immutable here";
    WriteFile(t / "tanks.pbo", PboBuilder().Entry("a.txt", "a").End().Bytes());
    FakeDisplay d;
    try {
        UnpackPbo(t / "tanks.pbo", d);
        ADD_FAILURE() << "no error";
    } catch (const PboError& e) {
        // The message ends with the hidden folder holding what was left. stuck.txt is there,
        // gone.txt was deleted, and the file that resisted gets its own message.
        const std::string text = e.what();
        const std::string lead = "The old folder could not be deleted entirely; what is left of it is in ";
        ASSERT_TRUE(text.starts_with(lead)) << text;
        const std::string left = text.substr(lead.size());
        EXPECT_EQ(ReadFile(left + "/stuck.txt"), "stuck");
        EXPECT_FALSE(Exists(left + "/gone.txt"));
        EXPECT_EQ(d.messages, std::vector<std::string>{"Could not delete " + left + "/stuck.txt"});
        // Clearing the attribute here lets the TempFolder be deleted afterwards.
        stuck.Clear();
    }
    // Even with the error, the new folder has taken the name tanks.
    EXPECT_EQ(DescribeTree(t / "tanks"), "a.txt = 1:a\n");
}
#endif

TEST_F(OutputFolderTest, PuttingAFolderInPlaceKeepsTheOldOneUntilTheNewOneHasItsName)
{
    using Put = std::optional<std::string> (*)(const std::string&, const std::string&);
    // Both functions are run through the same steps. Each returns nullopt when nothing held the
    // target name, and otherwise the path where the old one now stands.
    for (Put put : {&PutFolderInPlace, &PutFolderInPlaceByRenames}) {
        TempFolder::Remove(tmp / "target");
        WriteFile(tmp / "new/n.txt", "new");
        // Into nothing: the new folder simply takes the name.
        EXPECT_EQ(put(NativePath(tmp / "new"), NativePath(tmp / "target")), std::nullopt);
        EXPECT_EQ(DescribeTree(tmp / "target"), "n.txt = 3:new\n");

        // Over a folder: the old one stands aside, for the caller to remove.
        WriteFile(tmp / "new/m.txt", "newer");
        const std::optional<std::string> old = put(NativePath(tmp / "new"), NativePath(tmp / "target"));
        ASSERT_TRUE(old);
        EXPECT_EQ(DescribeTree(tmp / "target"), "m.txt = 5:newer\n");
        EXPECT_EQ(DescribeTree(*old), "n.txt = 3:new\n");

        // Over a file: it stands aside too (a rename cannot put a file
        // onto a folder, so the hidden folder makes way for it).
        TempFolder::Remove(*old);
        WriteFile(tmp / "file", "a file");
        WriteFile(tmp / "new/f.txt", "f");
        const std::optional<std::string> oldFile = put(NativePath(tmp / "new"), NativePath(tmp / "file"));
        ASSERT_TRUE(oldFile);
        EXPECT_EQ(DescribeTree(tmp / "file"), "f.txt = 1:f\n");
        EXPECT_EQ(ReadFile(*oldFile), "a file");
        fs::remove(*oldFile);
        TempFolder::Remove(tmp / "file");

        // The new folder cannot take the name: the old one keeps it.
        EXPECT_THROW(put(NativePath(tmp / "new"), NativePath(tmp / "target")), IoError);
        EXPECT_EQ(DescribeTree(tmp / "target"), "m.txt = 5:newer\n");
        EXPECT_EQ(Beside(), std::vector<std::string>{"target"});
    }
}

}  // namespace
}  // namespace tarnwell
