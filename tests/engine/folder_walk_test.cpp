/*
 * Checks how ListFolder orders the items of a folder and what kind it gives links, and how
 * DeleteFolderTree removes a tree on disk. Each test works in its own TempFolder. A FakeDisplay
 * stands for the sink: it records the messages DeleteFolderTree shows, counts its pumps and can
 * run a callback at each pump. Deletion has to get through read-only parts, must not follow links,
 * and should let the sink pump after each file and folder it removes.
 */
#include "engine/folder_walk.h"
#include "tests/support/fake_display.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::TempFolder;
using test::WriteFile;

TEST(WalkOrder, NamesCompareCaseInsensitivelyFilesAndFoldersTogether)
{
    TempFolder tmp;
    // "_x" sorts after "0" but before "A.txt", so names are compared with letters folded to lower
    // case: '_' (0x5F) comes before 'a' (0x61), and the order would differ if they were folded to
    // upper case.
    for (const char* name : {"b.txt", "A.txt", "a.txt", "C", "_x", "Ab", "0"})
        WriteFile(tmp / name, "x");
    fs::create_directory(tmp / "B");
    std::vector<FolderItem> items;
    ASSERT_TRUE(ListFolder(tmp.Path(), items));
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name);
    // Folder B sorts among the files between Ab and b.txt, so folders are not put first; A.txt
    // comes before a.txt where the names differ only in case.
    EXPECT_EQ(names, (std::vector<std::string>{"0", "_x", "A.txt", "a.txt", "Ab", "B", "b.txt", "C"}));
}

TEST(WalkOrder, LinksToFoldersAreNotFoldersAndLinksToFilesAreFiles)
{
    TempFolder tmp;
    WriteFile(tmp / "real/file.txt", "12345");
    fs::create_directory_symlink(tmp / "real", tmp / "dirlink");
    fs::create_symlink(tmp / "real/file.txt", tmp / "filelink");
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    std::vector<FolderItem> items;
    ASSERT_TRUE(ListFolder(tmp.Path(), items));
    // Four items are listed, sorted by name: dangling, dirlink, filelink and the real folder last.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "dangling");
    EXPECT_EQ(items[0].kind, ItemKind::Other);
    EXPECT_EQ(items[1].name, "dirlink");
    EXPECT_EQ(items[1].kind, ItemKind::Other);
    EXPECT_EQ(items[2].name, "filelink");
    EXPECT_EQ(items[2].kind, ItemKind::File);
    // A link to a file reports the size of its target, five bytes.
    EXPECT_EQ(items[2].size, 5u);
    EXPECT_EQ(items[3].kind, ItemKind::Folder);
}

TEST(DeleteFolderTree, RemovesEverythingIncludingReadOnlyAndHiddenParts)
{
    TempFolder tmp;
    const std::string root = tmp / "out";
    WriteFile(root + "/.hidden", "h");
    WriteFile(root + "/sub/deeper/file", "f");
    WriteFile(root + "/sub/readonly.txt", "r");
    ::chmod((root + "/sub/readonly.txt").c_str(), 0444);
    ::chmod((root + "/sub/deeper").c_str(), 0555);
    ::chmod((root + "/sub").c_str(), 0500);
    test::FakeDisplay display;
    DeleteFolderTree(root, display);
    EXPECT_FALSE(Exists(root));
    // No messages means that no part of the tree was reported as left behind.
    EXPECT_TRUE(display.messages.empty());
}

// A window stays drawn while a large tree goes: the sink gets the chance to
// handle pending messages after every file and every folder removed.
TEST(DeleteFolderTree, LetsTheSinkProcessMessagesAfterEachFileAndFolder)
{
    TempFolder tmp;
    const std::string root = tmp / "out";
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/sub/b.txt", "b");
    WriteFile(root + "/sub/deeper/c.txt", "c");
    test::FakeDisplay display;
    std::vector<bool> gone;  // whether a.txt was gone at each pump
    display.onPump = [&](int) { gone.push_back(!Exists(root + "/a.txt")); };
    DeleteFolderTree(root, display);
    EXPECT_FALSE(Exists(root));
    // Six pumps: after a.txt, b.txt and c.txt, and after deeper, sub and out itself.
    EXPECT_EQ(display.pumps, 6);  // three files, three folders
    ASSERT_FALSE(gone.empty());
    // a.txt sorts before sub, so it is the first thing removed, and the first pump already finds
    // it gone.
    EXPECT_TRUE(gone.front());  // the first pump comes right after the first file
}

TEST(DeleteFolderTree, AMissingFolderIsNothingToDo)
{
    TempFolder tmp;
    test::FakeDisplay display;
    DeleteFolderTree(tmp / "missing", display);
    EXPECT_TRUE(display.messages.empty());
}

TEST(DeleteFolderTree, NeverFollowsLinks)
{
    TempFolder tmp;
    WriteFile(tmp / "keep/precious.txt", "p");
    WriteFile(tmp / "out/a.txt", "a");
    fs::create_directory_symlink(tmp / "keep", tmp / "out/link");
    // Two cases: a link inside the tree, and a tree path that is itself a link.
    fs::create_directory_symlink(tmp / "keep", tmp / "linked-out");
    test::FakeDisplay display;
    DeleteFolderTree(tmp / "out", display);
    DeleteFolderTree(tmp / "linked-out", display);
    EXPECT_FALSE(Exists(tmp / "out"));
    // A tree path that is a link is left in place, and the files behind both links survive.
    EXPECT_TRUE(Exists(tmp / "linked-out"));
    EXPECT_EQ(test::ReadFile(tmp / "keep/precious.txt"), "p");
}

TEST(DeleteFolderTree, AFileThatCannotBeDeletedIsReportedOnceAndTheRestGoes)
{
    // The temporary folder takes a prefix from ImmutableFile, and the test is skipped where the
    // file can't be made undeletable.
    TempFolder tmp(test::ImmutableFile::FolderPrefix());
    const std::string root = tmp / "out";
    WriteFile(root + "/a/stuck.txt", "s");
    WriteFile(root + "/a/other.txt", "o");
    WriteFile(root + "/b/file.txt", "f");
    WriteFile(root + "/z.txt", "z");
    test::ImmutableFile stuck(root + "/a/stuck.txt");
    if (!stuck.IsSet())
        GTEST_SKIP() << "cannot make a file undeletable here";
    test::FakeDisplay display;
    DeleteFolderTree(root, display);
    // The flag is cleared right after the delete, so the file can be removed when the temporary
    // folder goes.
    stuck.Clear();
    // The one file that stays is reported once with its full path; its sibling, the folder b and
    // z.txt are still removed.
    EXPECT_EQ(display.messages, std::vector<std::string>{"Could not delete " + root + "/a/stuck.txt"});
    EXPECT_TRUE(Exists(root + "/a/stuck.txt"));
    EXPECT_FALSE(Exists(root + "/a/other.txt"));
    EXPECT_FALSE(Exists(root + "/b"));
    EXPECT_FALSE(Exists(root + "/z.txt"));
}

}  // namespace
}  // namespace tarnwell
