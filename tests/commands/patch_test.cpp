// The patch tab's logic without a window: the listing, the refusals, and the
// patch through its work folder, with cancels and errors in each phase. The
// paths are in the system's own form; links and POSIX permissions are
// Linux's cases, attributes and drive roots Windows'.

#include "commands/patch.h"

#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/sha1.h"
#include "tests/support/fake_display.h"
#include "tests/support/lzss_stream.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"
#ifndef _WIN32
#include "tests/support/unprivileged.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#undef CopyFile  // PatchHost's, not the system's macro
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::FakeDisplay;
using test::NativePath;
using test::PboBuilder;
using test::TempFolder;

std::span<const std::byte> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Every entry of an archive as name -> stored bytes.
std::map<std::string, std::string> EntriesOf(const std::string& bytes, bool resistance = false)
{
    MemorySource source(AsBytes(bytes));
    BufferedReader reader(source, "test.pbo");
    const PboHeader header = ReadPboHeader(reader, resistance);
    std::map<std::string, std::string> entries;
    std::size_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        entries[entry.Name] = bytes.substr(offset, static_cast<std::size_t>(entry.DataSize));
        offset += static_cast<std::size_t>(entry.DataSize);
    }
    return entries;
}

PboTrailer TrailerOf(const std::string& bytes)
{
    MemorySource headerSource(AsBytes(bytes));
    BufferedReader headerReader(headerSource, "test.pbo");
    const PboHeader header = ReadPboHeader(headerReader, false);
    MemorySource source(AsBytes(bytes));
    BufferedReader reader(source, "test.pbo");
    return ReadPboTrailer(reader, header.dataOffset + header.dataSize);
}

// The archive's header extension, as it stands in it.
std::string ExtensionOf(const std::string& bytes)
{
    MemorySource source(AsBytes(bytes));
    BufferedReader reader(source, "test.pbo");
    const PboHeader header = ReadPboHeader(reader, false);
    return {reinterpret_cast<const char*>(header.extension.data()), header.extension.size()};
}

std::string WithSha1Trailer(const std::string& archive)
{
    Sha1 sha;
    sha.Update(AsBytes(archive));
    const Sha1Digest digest = sha.Finish();
    return archive + '\0' + std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string Extension(std::initializer_list<std::pair<const char*, const char*>> properties)
{
    std::string out = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes();
    for (const auto& [key, value] : properties)
        out += std::string(key) + '\0' + value + '\0';
    return out + '\0';
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The hidden work folders of a patch of tanks.pbo that stand in folder.
std::vector<std::string> WorkFoldersIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".tanks.tarnwell-patch-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// The window's or the command line's side, recorded.
class RecordingHost : public PatchHost {
public:
    void ErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    bool CopyFile(const std::string& source, const std::string& target) override
    {
        copies.push_back(fs::path(source).filename().string());
        if (failing.count(fs::path(source).filename().string()))
            return false;
#ifdef _WIN32
        // The system's copy, as the window's and the command line's are; the
        // file system library's cannot replace a file here.
        return ::CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
#else
        std::error_code error;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        return !error;
#endif
    }

    std::vector<std::string> errorBoxes;
    std::vector<std::string> copies;  // file names, in copy order
    std::set<std::string> failing;    // file names whose copy fails
};

const std::string kOldArchive = PboBuilder()
                                    .Entry("config.cpp", "old config")
                                    .Entry("data\\tank.paa", "old tank")
                                    .Entry("keep.txt", "kept as it was")
                                    .End()
                                    .Bytes();

// An add-on folder with tanks.pbo, the add-on's own source folder "tanks"
// beside it, and a folder of new files elsewhere.
class PatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CancelFlag = 0;
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(addons_ + "/tanks/config.cpp", "the author's unsaved work");
        test::WriteFile(addons_ + "/tanks/notes.txt", "notes");
        test::WriteFile(source_ + "/config.cpp", "new config");
        test::WriteFile(source_ + "/data/tank.paa", "new tank");
        test::WriteFile(source_ + "/data/extra/added.sqf", "added");
        addonSourceBefore_ = test::DescribeTree(addons_ + "/tanks");
    }

    PatchResult Patch(bool backups = true)
    {
        PatchOptions options;
        options.createBackups = backups;
        return PatchPbo(archive_, source_, 3, display_, host_, options);
    }

    // Nothing of the user's changed and nothing of the run is left.
    void ExpectArchiveUntouched(const std::string& bytes = kOldArchive)
    {
        EXPECT_EQ(test::ReadFile(archive_), bytes);
        EXPECT_FALSE(test::Exists(archive_ + ".bak"));
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo"}));
        EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
    }

    TempFolder tmp_;
    std::string addons_ = NativePath(tmp_ / "addons");
    std::string archive_ = NativePath(tmp_ / "addons/tanks.pbo");
    std::string source_ = NativePath(tmp_ / "new files");
    std::string addonSourceBefore_;
    FakeDisplay display_;
    RecordingHost host_;
};

// --- Choosing what to patch ---

TEST(PatchChoice, RefusalsAndRootFolders)
{
    EXPECT_EQ(PatchRefusal(0, "/a/tanks.pbo"), "Nothing to patch!");
    EXPECT_EQ(PatchRefusal(0, ""), "Nothing to patch!");
    EXPECT_EQ(PatchRefusal(2, ""), "You must select file for patching!");
    EXPECT_EQ(PatchRefusal(2, "a"), "You must select file for patching!");
    EXPECT_EQ(PatchRefusal(1, "ab"), std::nullopt);
}

TEST(PatchChoice, RootFoldersAreRefused)
{
    const struct {
        const char* folder;
        bool root;
    } cases[] = {
#ifdef _WIN32
        {"C:\\", true},  {"d:\\", true},       {"C:/", true},     {"\\", true},
        {"C:", false},   {"C:\\Games", false}, {"Games", false},
#else
        {"/", true},
        {"/home", false},
#endif
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRootFolder(c.folder), c.root) << c.folder;
    // What a command line gives, less its trailing separators, is still a root.
    for (const auto& c : cases) {
        if (!c.root)
            continue;
        EXPECT_TRUE(IsRootFolder(WithoutTrailingSeparators(std::string(c.folder) + kPathSeparator))) << c.folder;
    }
}

TEST(PatchChoice, ListsFilesInWalkOrderWithCountAndWrappingSize)
{
    TempFolder tmp;
    const std::string folder = NativePath(tmp / "pick");
    test::WriteFile(folder + "/b.txt", "12345");
    test::WriteFile(folder + "/A/z.txt", "1");
    test::WriteFile(folder + "/a.txt", "123");
    fs::create_directories(folder + "/empty/deeper");
    {
        File big(NativePath(folder + "/big.bin"), File::Mode::CreateNew);  // sparse, 3 GiB: -1 GiB in 32 bits
    }
    fs::resize_file(folder + "/big.bin", 3ull << 30);

    PatchListing listing;
    listing.PatchSourceFolder = folder;
    int pumps = 0;
    ListFolderFiles(folder, listing, [&] { ++pumps; });

    EXPECT_EQ(listing.lines, (std::vector<std::string>{NativePath("A/z.txt"), "a.txt", "b.txt", "big.bin"}));
    EXPECT_EQ(listing.ListedFileCount, 4);
    EXPECT_EQ(listing.ListedTotalSize, static_cast<std::int32_t>(9 - (1ll << 30)));
    EXPECT_EQ(pumps, 4);

    // A second listing appends; the caller empties the list for a new choice.
    ListFolderFiles(NativePath(folder + "/A"), listing, {});
    EXPECT_EQ(listing.lines.back(), NativePath("A/z.txt"));
    EXPECT_EQ(listing.ListedFileCount, 5);
}

#ifndef _WIN32
// The listing changes no mode, inside the folder or through a link: reading
// needs no write bit, and a file its owner made unreadable stays so (the
// patch then refuses it).
TEST(PatchChoice, ListingFollowsNoFolderLinkAndChangesNoMode)
{
    TempFolder tmp;
    const std::string folder = tmp / "pick";
    test::WriteFile(folder + "/A/z.txt", "1");
    test::WriteFile(folder + "/a.txt", "123");
    test::WriteFile(folder + "/b.txt", "");
    fs::create_directory_symlink(folder + "/A", folder + "/link-to-A");  // not followed
    ::chmod((folder + "/a.txt").c_str(), 0444);
    ::chmod((folder + "/b.txt").c_str(), 0000);
    test::WriteFile(tmp / "outside.txt", "12");  // listed through a link
    ::chmod((tmp / "outside.txt").c_str(), 0444);
    fs::create_symlink(tmp / "outside.txt", folder + "/c-link.txt");

    PatchListing listing;
    listing.PatchSourceFolder = folder;
    ListFolderFiles(folder, listing, {});

    EXPECT_EQ(listing.lines, (std::vector<std::string>{"A/z.txt", "a.txt", "b.txt", "c-link.txt"}));
    EXPECT_EQ(listing.ListedTotalSize, 6);
    for (const auto& [path, mode] : {std::pair<std::string, mode_t>{folder + "/a.txt", 0444},
                                     {folder + "/b.txt", 0000},
                                     {tmp / "outside.txt", 0444}}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
}
#endif

// --- The patch ---

TEST_F(PatchTest, ReplacesAndAddsFilesKeepsTheRestAndLeavesNoWorkFolder)
{
    for (bool backups : {true, false}) {
        SCOPED_TRACE(backups ? "backups" : "no backups");
        test::WriteFile(archive_, kOldArchive);
        fs::remove(archive_ + ".bak");
        display_ = FakeDisplay();

        EXPECT_EQ(Patch(backups), PatchResult::Patched);

        EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                           {"config.cpp", "new config"},
                                                           {"data\\extra\\added.sqf", "added"},
                                                           {"data\\tank.paa", "new tank"},
                                                           {"keep.txt", "kept as it was"},
                                                       }));
        EXPECT_EQ(display_.result, "Pbo successfully patched");
        EXPECT_TRUE(display_.resultVisible);
        EXPECT_FALSE(display_.statusVisible);
        if (backups) {
            EXPECT_EQ(test::ReadFile(archive_ + ".bak"), kOldArchive);
            EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
        } else {
            EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo"}));
        }
        // The folder that bears the archive's name is not the work folder.
        EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
        EXPECT_EQ(test::DescribeTree(source_),
                  "config.cpp = 10:new config\ndata/extra/added.sqf = 5:added\ndata/tank.paa = 8:new tank\n");
    }
}

TEST_F(PatchTest, TheCopyPhaseShowsEachFileAndCountsThemUpToTheListedNumber)
{
    test::WriteFile(source_ + "/zz-not-listed.txt", "new since the listing");
    std::vector<std::uint64_t> progress;
    display_.onPump = [&](int) {
        if (display_.LastStatus().rfind("Copying ", 0) == 0)
            progress.push_back(display_.progress);
    };
    ASSERT_EQ(Patch(), PatchResult::Patched);
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 3}));
    std::vector<std::string> copying;
    for (const std::string& status : display_.statuses)
        if (status.rfind("Copying ", 0) == 0)
            copying.push_back(status);
    EXPECT_EQ(copying, (std::vector<std::string>{
                           "Copying " + NativePath(source_ + "/config.cpp"),
                           "Copying " + NativePath(source_ + "/data/extra/added.sqf"),
                           "Copying " + NativePath(source_ + "/data/tank.paa"),
                           "Copying " + NativePath(source_ + "/zz-not-listed.txt"),
                       }));
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)).at("zz-not-listed.txt"), "new since the listing");
}

// The add-on's own source folder, beside the archive and named like it, is
// the folder most often chosen: it is neither emptied nor removed.
TEST_F(PatchTest, PatchesFromTheFolderThatBearsTheArchivesName)
{
    EXPECT_EQ(PatchPbo(archive_, NativePath(addons_ + "/tanks"), 2, display_, host_, PatchOptions{}), PatchResult::Patched);
    EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "the author's unsaved work"},
                                                       {"data\\tank.paa", "old tank"},
                                                       {"keep.txt", "kept as it was"},
                                                       {"notes.txt", "notes"},
                                                   }));
}

// A source folder that holds the archive: the archive, its backup, the work
// folder and a temporary file left by an earlier run are not copied.
TEST_F(PatchTest, ASourceFolderThatHoldsTheArchiveCopiesNothingOfTheRun)
{
    test::WriteFile(archive_ + ".bak", "an older backup");
    test::WriteFile(addons_ + "/tanks.pbo.tarnwell-123-0.tmp", "left by a crash");
    test::WriteFile(addons_ + "/.tarnwell-Xy12Za", "left by a crash");
    fs::create_directory(addons_ + "/.tanks.tarnwell-patch-AbC123");
    test::WriteFile(addons_ + "/.tanks.tarnwell-patch-AbC123/x.txt", "left by a crash");
    test::WriteFile(addons_ + "/readme.txt", "read me");
    fs::remove_all(addons_ + "/tanks");

    EXPECT_EQ(PatchPbo(archive_, addons_, 1, display_, host_, PatchOptions{}), PatchResult::Patched);

    EXPECT_EQ(host_.copies, (std::vector<std::string>{"readme.txt"}));
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "old config"},
                                                       {"data\\tank.paa", "old tank"},
                                                       {"keep.txt", "kept as it was"},
                                                       {"readme.txt", "read me"},
                                                   }));
    EXPECT_EQ(test::ReadFile(archive_ + ".bak"), kOldArchive);
}

TEST_F(PatchTest, AFailedCopyIsLeftToTheHostAndThePatchGoesOn)
{
    host_.failing = {"tank.paa"};
    EXPECT_EQ(Patch(), PatchResult::Patched);
    const auto entries = EntriesOf(test::ReadFile(archive_));
    EXPECT_EQ(entries.at("data\\tank.paa"), "old tank");
    EXPECT_EQ(entries.at("config.cpp"), "new config");
}

TEST_F(PatchTest, ASourceFolderRemovedAfterTheListingRepacksTheArchiveAsItWas)
{
    fs::remove_all(source_);
    EXPECT_EQ(Patch(), PatchResult::Patched);
    EXPECT_TRUE(host_.copies.empty());
    EXPECT_EQ(test::ReadFile(archive_), kOldArchive);
    EXPECT_EQ(test::ReadFile(archive_ + ".bak"), kOldArchive);
}

// --- Refused archives ---

TEST_F(PatchTest, RefusesWhatIsNotAnExistingPboBeforeMakingAnything)
{
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {NativePath(addons_ + "/tanks.zip"),
         "Not a PBO archive (the name must end in \".pbo\"): " + NativePath(addons_ + "/tanks.zip")},
        {NativePath(addons_ + "/missing.pbo"), "File not found"},
        {NativePath(addons_ + "/tanks"), "Not a PBO archive (the name must end in \".pbo\"): " + NativePath(addons_ + "/tanks")},
    };
    test::WriteFile(addons_ + "/tanks.zip", "zip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            PatchPbo(c.path, source_, 3, display_, host_, PatchOptions{});
            ADD_FAILURE() << "no error";
        } catch (const TarnwellError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.zip"}));
    }
}

#ifndef _WIN32
// A link at the archive's place or at its backup's would be refused by the
// pack at the end: it is refused before the unpack, and nothing is made.
TEST_F(PatchTest, ALinkedArchiveOrBackupIsRefusedBeforeAnythingIsDone)
{
    const struct {
        const char* what;
        bool backups;
        const char* refused;  // "": patched
        std::string message;
    } cases[] = {
        {"archive is a link", true, "tanks.pbo", "Is a symbolic link"},
        {"archive is a link, no backups", false, "tanks.pbo", "Is a symbolic link"},
        {"backup is a link", true, "tanks.pbo.bak", "Is a symbolic link"},
        {"backup is a folder", true, "tanks.pbo.bak", "Is not a regular file"},
        {"backup is a link, no backups", false, "", ""},
    };
    const std::string real = tmp_ / "elsewhere/real.pbo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(archive_);
        fs::remove_all(archive_ + ".bak");
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(real, kOldArchive);
        if (std::string(c.what).starts_with("archive")) {
            fs::remove(archive_);
            fs::create_symlink(real, archive_);
        } else if (std::string(c.what).starts_with("backup is a link")) {
            fs::create_symlink(real, archive_ + ".bak");
        } else {
            test::WriteFile(archive_ + ".bak/keep.txt", "k");
        }
        const std::set<std::string> names = NamesIn(addons_);
        display_ = FakeDisplay();
        host_ = RecordingHost();
        try {
            EXPECT_EQ(Patch(c.backups), PatchResult::Patched);
            EXPECT_STREQ(c.refused, "") << "patched";
        } catch (const PboError& error) {
            EXPECT_EQ(error.what(), c.message + ", so it cannot be replaced by an archive: " + addons_ + "/" + c.refused);
            EXPECT_TRUE(display_.statuses.empty()) << "work was done: " << display_.LastStatus();
            EXPECT_TRUE(host_.copies.empty());
            EXPECT_EQ(NamesIn(addons_), names);
        }
        EXPECT_EQ(test::ReadFile(real), kOldArchive);
    }
}

// A file that cannot be read ends the patch naming it ("File access
// denied"), as in the pack; its mode is left as its owner set it, and the
// archive as it was.
TEST_F(PatchTest, ASourceFileThatCannotBeReadEndsThePatchAndKeepsItsMode)
{
    ::chmod((source_ + "/data/tank.paa").c_str(), 0000);
    ::chmod((source_ + "/config.cpp").c_str(), 0444);
    const int result = test::RunUnprivileged(tmp_.Path(), [&] {
        try {
            Patch();
            return 1;
        } catch (const IoError& error) {
            return std::string(error.what()) == "File access denied" && error.path() == source_ + "/data/tank.paa"
                       ? 0
                       : 2;
        }
    });
    EXPECT_EQ(result, 0) << "1: patched, 2: another error";
    for (const auto& [path, mode] : {std::pair<std::string, mode_t>{source_ + "/data/tank.paa", 0000},
                                     {source_ + "/config.cpp", 0444}}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
    ExpectArchiveUntouched();
}
#endif

TEST_F(PatchTest, AnArchiveWithoutEntriesNamesTheWorkFolderAndIsNotRewritten)
{
    const std::string empty = PboBuilder().End().Bytes();
    test::WriteFile(archive_, empty);

    EXPECT_EQ(Patch(), PatchResult::Canceled);

    ASSERT_EQ(host_.errorBoxes.size(), 1u);
    const std::string& box = host_.errorBoxes[0];
    const std::string lead = "Directory doesn't exist: " + NativePath(addons_ + "/.tanks.tarnwell-patch-");
    ASSERT_EQ(box.substr(0, lead.size()), lead);
    EXPECT_EQ(box.size(), lead.size() + 6 + std::string("\n\rPatching canceled.").size());
    EXPECT_EQ(box.substr(lead.size() + 6), "\n\rPatching canceled.");
    EXPECT_EQ(display_.result, "Patching canceled");
    EXPECT_TRUE(display_.resultVisible);
    EXPECT_TRUE(host_.copies.empty());
    ExpectArchiveUntouched(empty);
}

// An unpack stopped by a folder it cannot create would pack the archive
// again without the entries from there on: the patch stops instead.
TEST_F(PatchTest, AnUnpackThatStoppedEarlyStopsThePatch)
{
    const std::string clash =
        PboBuilder().Entry("a.txt", "file").Entry("a.txt\\b.txt", "under a file").Entry("c.txt", "c").End().Bytes();
    test::WriteFile(archive_, clash);

    EXPECT_EQ(Patch(), PatchResult::Canceled);

    ASSERT_EQ(display_.messages.size(), 1u);
    EXPECT_EQ(display_.messages[0].rfind("Can't create " + NativePath(addons_ + "/.tanks.tarnwell-patch-"), 0), 0u);
    EXPECT_EQ(display_.result, "Patching canceled");
    EXPECT_TRUE(host_.copies.empty());
    ExpectArchiveUntouched(clash);
}

// --- Cancel and errors in each phase ---

TEST_F(PatchTest, CancelInAnyPhaseLeavesArchiveAndBackupAsTheyWere)
{
    for (const char* phase : {"Unpacking ", "Copying ", "Packing "}) {
        SCOPED_TRACE(phase);
        for (bool backups : {true, false}) {
            display_ = FakeDisplay();
            display_.onPump = [&](int) {
                if (display_.LastStatus().rfind(phase, 0) == 0)
                    CancelFlag = 1;
            };
            EXPECT_EQ(Patch(backups), PatchResult::Canceled);
            EXPECT_EQ(display_.result, "Patching canceled");
            EXPECT_TRUE(display_.resultVisible);
            ExpectArchiveUntouched();
        }
    }
}

TEST_F(PatchTest, AnErrorInAnyPhaseRemovesTheWorkFolderAndLeavesTheArchive)
{
    // Unpack phase: a header cut short.
    const std::string cut = kOldArchive.substr(0, 15);
    test::WriteFile(archive_, cut);
    try {
        Patch();
        ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "Read beyond end of file");
    }
    ExpectArchiveUntouched(cut);

    // Copy phase: a file of the archive stands where the source has a folder.
    test::WriteFile(archive_, kOldArchive);
    test::WriteFile(source_ + "/keep.txt/inside.txt", "x");
    try {
        Patch();
        ADD_FAILURE() << "no error";
    } catch (const TarnwellError& error) {
        const std::string lead = "Cannot create " + NativePath(addons_ + "/.tanks.tarnwell-patch-");
        EXPECT_EQ(std::string(error.what()).rfind(lead, 0), 0u) << error.what();
        EXPECT_EQ(std::string(error.what()).substr(lead.size() + 6), NativePath("/keep.txt"));
    }
    ExpectArchiveUntouched();
    fs::remove_all(source_ + "/keep.txt");

    // Pack phase: a file of the work folder vanishes before it is packed.
    display_.onPump = [&](int) {
        if (display_.LastStatus().rfind("Packing ", 0) == 0)
            for (const std::string& work : WorkFoldersIn(addons_))
                fs::remove(work + "/keep.txt");
    };
    try {
        Patch();
        ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
    ExpectArchiveUntouched();
}

// --- The archive's own form ---

TEST_F(PatchTest, KeepsTheHeaderExtensionAndWritesANewSha1Trailer)
{
    const std::string extension = Extension({{"prefix", "x\\tanks"}, {"version", "7"}});
    const std::string coldWar = "     Cold Cold War War";
    const std::string packed = test::LzssStream()
                                   .Ref(2, 5)
                                   .Literal("Cold")
                                   .Ref(5, 5)
                                   .Literal(" War")
                                   .Ref(4, 4)
                                   .WithChecksumOf(coldWar);
    const std::string body = extension + PboBuilder()
                                             .Record("cold.txt", kPackingMethodCprs, 22, 0, 0, packed.size())
                                             .Data(packed)
                                             .Entry("config.cpp", "old config")
                                             .End()
                                             .Bytes();
    test::WriteFile(archive_, WithSha1Trailer(body));

    ASSERT_EQ(Patch(), PatchResult::Patched);

    const std::string bytes = test::ReadFile(archive_);
    EXPECT_EQ(bytes.substr(0, extension.size()), extension);
    EXPECT_EQ(EntriesOf(bytes), (std::map<std::string, std::string>{
                                    {"cold.txt", coldWar},  // comes back stored
                                    {"config.cpp", "new config"},
                                    {"data\\extra\\added.sqf", "added"},
                                    {"data\\tank.paa", "new tank"},
                                }));
    const PboTrailer trailer = TrailerOf(bytes);
    EXPECT_EQ(trailer.kind, PboTrailer::Kind::Sha1);
    EXPECT_TRUE(trailer.sha1Matches);
}

TEST_F(PatchTest, KeepsTheResistanceProductHeaderAndAddsNoTrailer)
{
    test::WriteFile(archive_, test::ResistanceProductHeader() + kOldArchive);

    ASSERT_EQ(Patch(), PatchResult::Patched);

    const std::string bytes = test::ReadFile(archive_);
    EXPECT_EQ(bytes.substr(0, test::ResistanceProductHeader().size()), test::ResistanceProductHeader());
    EXPECT_TRUE(IsResistancePbo(archive_));
    EXPECT_EQ(EntriesOf(bytes, true).at("config.cpp"), "new config");
    EXPECT_EQ(EntriesOf(bytes, true).size(), 4u);
    const std::string withoutProduct = bytes.substr(test::ResistanceProductHeader().size());
    EXPECT_EQ(TrailerOf(withoutProduct).kind, PboTrailer::Kind::None);
}

// The archive's trailer is all that follows its data area: bytes that only
// look like a SHA-1 trailer in part are not one, and the patched archive has
// none. Where the header has a prefix the archive gets one all the same.
TEST_F(PatchTest, WritesASha1TrailerOnlyWhereTheArchiveHadOneOrHasAPrefix)
{
    const std::string prefixed = Extension({{"prefix", "x\\tanks"}}) + kOldArchive;
    const struct {
        const char* what;
        std::string archive;
        PboTrailer::Kind kind;
    } cases[] = {
        {"a SHA-1 trailer and one byte more", WithSha1Trailer(kOldArchive) + 'x', PboTrailer::Kind::None},
        {"one byte, then 21 that look like a trailer", WithSha1Trailer(kOldArchive + 'x'), PboTrailer::Kind::None},
        {"a SHA-1 trailer", WithSha1Trailer(kOldArchive), PboTrailer::Kind::Sha1},
        {"a prefix without a trailer", prefixed, PboTrailer::Kind::Sha1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);

        ASSERT_EQ(Patch(false), PatchResult::Patched);

        const PboTrailer trailer = TrailerOf(test::ReadFile(archive_));
        EXPECT_EQ(trailer.kind, c.kind);
        EXPECT_EQ(trailer.sha1Matches, c.kind == PboTrailer::Kind::Sha1);
    }
}

// The source folder's property files give the archive new properties and
// are not stored; without them the archive keeps its own, and the archive's
// own entries stay entries whatever their names.
TEST_F(PatchTest, PropertyFilesInTheSourceFolderReplaceTheArchivesProperties)
{
    const std::string own = Extension({{"prefix", "x\\tanks"}, {"version", "7"}});
    const std::string withPrefixEntry =
        PboBuilder().Entry("$PBOPREFIX$", "old\\stored").Entry("config.cpp", "old config").End().Bytes();
    const struct {
        const char* what;
        std::string archive;
        std::map<std::string, std::string> sourceFiles;
        std::string extension;
        std::set<std::string> extraEntries;
    } cases[] = {
        {"no property file: the archive's own", own + kOldArchive, {}, own, {"keep.txt"}},
        {"a prefix file", own + kOldArchive, {{"$PBOPREFIX$", "x\\new"}}, Extension({{"prefix", "x\\new"}}),
         {"keep.txt"}},
        {"pbo.json over an archive without properties", kOldArchive,
         {{"pbo.json", R"({"headers":[{"name":"prefix","value":"x\\j"},{"name":"v","value":"1"}]})"},
          {"pboprefix.txt", "ignored"}},
         Extension({{"prefix", "x\\j"}, {"v", "1"}}), {"keep.txt"}},
        {"a prefix file stored in the archive stays an entry", withPrefixEntry, {}, "", {"$PBOPREFIX$"}},
        {"pbo.json without headers: no properties", own + kOldArchive, {{"pbo.json", R"({"headers": []})"}}, "",
         {"keep.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);
        for (const auto& [name, text] : c.sourceFiles)
            test::WriteFile(source_ + "/" + name, text);

        ASSERT_EQ(Patch(false), PatchResult::Patched);

        const std::string bytes = test::ReadFile(archive_);
        EXPECT_EQ(ExtensionOf(bytes), c.extension);
        std::set<std::string> names;
        for (const auto& [name, data] : EntriesOf(bytes))
            names.insert(name);
        std::set<std::string> expected{"config.cpp", "data\\extra\\added.sqf", "data\\tank.paa"};
        expected.insert(c.extraEntries.begin(), c.extraEntries.end());
        EXPECT_EQ(names, expected);
        for (const auto& [name, text] : c.sourceFiles)
            fs::remove(source_ + "/" + name);
    }
}

TEST_F(PatchTest, APrefixFileThatCannotBeUsedIsRefusedBeforeAnythingIsMade)
{
    test::WriteFile(source_ + "/$PBOPREFIX$", "x/tanks");
    EXPECT_THROW(Patch(), PboError);
    ExpectArchiveUntouched();
}

// --- Long paths ---

#ifndef _WIN32  // Windows' ANSI calls stop at MAX_PATH
TEST_F(PatchTest, PathsLongerThan255CharactersAreUsedWhole)
{
    const std::string deep = tmp_ / (std::string(120, 'd') + "/" + std::string(120, 'e'));
    const std::string archive = deep + "/tanks.pbo";
    test::WriteFile(archive, kOldArchive);
    ASSERT_EQ(PatchPbo(archive, source_, 3, display_, host_, PatchOptions{}), PatchResult::Patched);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive)).at("data\\extra\\added.sqf"), "added");
    EXPECT_EQ(test::ReadFile(archive + ".bak"), kOldArchive);
    EXPECT_EQ(NamesIn(deep), (std::set<std::string>{"tanks.pbo", "tanks.pbo.bak"}));
}
#endif

#ifdef _WIN32
// --- Windows attributes and path forms ---

DWORD AttributesOf(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str());
}

// Copies that come out read-only and hidden, as those of a source whose
// attributes could not be changed would.
class ReadOnlyCopyHost : public RecordingHost {
public:
    bool CopyFile(const std::string& source, const std::string& target) override
    {
        return RecordingHost::CopyFile(source, target) &&
               ::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }
};

TEST_F(PatchTest, ReadOnlyHiddenAndSystemFilesReplaceTheArchivesFilesAndEndAsArchiveAlone)
{
    const struct {
        const char* file;
        DWORD attributes;
    } sources[] = {
        {"config.cpp", FILE_ATTRIBUTE_READONLY},
        {"data\\tank.paa", FILE_ATTRIBUTE_HIDDEN},
        {"data\\extra\\added.sqf", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& source : sources)
        ASSERT_TRUE(::SetFileAttributesA((source_ + "\\" + source.file).c_str(), source.attributes));
    ASSERT_EQ(Patch(), PatchResult::Patched);

    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "new config"},
                                                       {"data\\extra\\added.sqf", "added"},
                                                       {"data\\tank.paa", "new tank"},
                                                       {"keep.txt", "kept as it was"},
                                                   }));
    for (const auto& source : sources)
        EXPECT_EQ(AttributesOf(source_ + "\\" + source.file), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE))
            << source.file;
    EXPECT_TRUE(display_.messages.empty());
    EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
}

// Copies that stay read-only and hidden are packed, and the work folder is
// still removed with them. (Windows refuses to delete a read-only file; Wine
// deletes it, so only Windows itself shows a fault here.)
TEST_F(PatchTest, ReadOnlyCopiesInTheWorkFolderAreRemovedWithIt)
{
    ReadOnlyCopyHost host;
    ASSERT_EQ(PatchPbo(archive_, source_, 3, display_, host, PatchOptions{}), PatchResult::Patched);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)).at("data\\tank.paa"), "new tank");
    EXPECT_EQ(display_.messages, std::vector<std::string>{});
    EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
}

// The chosen folder with the separators it may end in: its property files
// give the properties and are not stored; one in a sub-folder is an entry.
TEST_F(PatchTest, PropertyFilesAreFoundWhateverSeparatorsTheFolderEndsIn)
{
    test::WriteFile(source_ + "\\data\\$PBOPREFIX$", "stored as an entry");
    const struct {
        std::string folder;
        const char* file;
        const char* text;
        std::string extension;
    } cases[] = {
        {source_, "$PBOPREFIX$", "x\\tanks", Extension({{"prefix", "x\\tanks"}})},
        {source_ + "\\", "$PBOPREFIX$.txt", "prefix=x\\t2", Extension({{"prefix", "x\\t2"}})},
        {source_ + "\\\\", "PBO.JSON", R"({"headers":[{"name":"prefix","value":"x\\j"}]})",
         Extension({{"prefix", "x\\j"}})},
        {source_ + "/", "pboprefix.txt", "x\\slash", Extension({{"prefix", "x\\slash"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(source_ + "\\" + c.file, c.text);

        ASSERT_EQ(PatchPbo(archive_, c.folder, 4, display_, host_, PatchOptions{}), PatchResult::Patched);

        const std::string bytes = test::ReadFile(archive_);
        EXPECT_EQ(bytes.substr(0, c.extension.size()), c.extension);
        std::set<std::string> names;
        for (const auto& [name, data] : EntriesOf(bytes))
            names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"config.cpp", "data\\$PBOPREFIX$", "data\\extra\\added.sqf",
                                                "data\\tank.paa", "keep.txt"}));
        EXPECT_TRUE(WorkFoldersIn(addons_).empty());
        fs::remove(source_ + "\\" + c.file);
    }
}
#endif

// The work folder's own name stays within the 255 bytes a name may have,
// cut before a character, never inside one.
TEST(PatchWorkFolder, NameIsHiddenBesideTheArchiveAndFitsTheNameLimit)
{
    EXPECT_EQ(WorkFolderPatternOf(NativePath("/a/b/tanks.pbo")), NativePath("/a/b/.tanks.tarnwell-patch-XXXXXX"));
    EXPECT_EQ(WorkFolderPatternOf("tanks.PBO"), ".tanks.tarnwell-patch-XXXXXX");
    const std::string stem = std::string(231, 'n') + "\xC3\xA9" + std::string(20, 'z');  // e-acute at 231..232
    const std::string pattern = WorkFolderPatternOf(NativePath("/a/") + stem + ".pbo");
    EXPECT_EQ(pattern, NativePath("/a/.") + std::string(231, 'n') + ".tarnwell-patch-XXXXXX");
    EXPECT_LE(pattern.size() - 3, 255u);
}

}  // namespace
}  // namespace tarnwell
