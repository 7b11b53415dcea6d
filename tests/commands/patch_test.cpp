// The patch tab's logic without a window: the listing, the refusals, and the
// one-pass patch, checked against the folder road it replaced, with the cases
// that road got wrong, and cancels and errors in each phase. The paths are in
// the system's own form; links and POSIX permissions are Linux's cases,
// attributes and drive roots Windows'.

#include "commands/patch.h"

#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/path_helpers.h"
#include "engine/pbo_check.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"
#include "engine/sha1.h"
#include "tests/support/fake_display.h"
#include "tests/support/lzss_stream.h"
#include "tests/support/patch_model.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"
#ifndef _WIN32
#include "tests/support/unprivileged.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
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

// Views the string's own bytes as std::byte without copying, so the span is valid only while the
// string lives; every caller below keeps its string alive across the whole read.
std::span<const std::byte> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Every entry of an archive as name -> stored bytes.
std::map<std::string, std::string> EntriesOf(const std::string& bytes, bool resistance = false)
{
    // The header is read straight from memory, so no file is opened; the resistance flag is passed
    // to ReadPboHeader unchanged and is true only for archives that begin with a product header.
    MemorySource source(AsBytes(bytes));
    BufferedReader reader(source, "test.pbo");
    const PboHeader header = ReadPboHeader(reader, resistance);
    std::map<std::string, std::string> entries;
    // Entry data lie back to back in header order from dataOffset, so each entry starts where the
    // previous one ended. In kOldArchive, "old config" takes 10 bytes, so "old tank" starts at
    // dataOffset + 10. The bytes are the stored ones, not unpacked.
    std::size_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        // A name that appears twice keeps only its later bytes here, because the map entry is
        // assigned again; tests that must see duplicates or header order use EntryListOf instead.
        entries[entry.Name] = bytes.substr(offset, static_cast<std::size_t>(entry.DataSize));
        offset += static_cast<std::size_t>(entry.DataSize);
    }
    return entries;
}

// The header is read once to learn where the data area ends. A second reader over the same bytes,
// starting again at byte 0, is then given that end (dataOffset + dataSize), which is where any
// trailer begins.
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
    // An archive without properties gives an empty string, which the property tests below expect
    // for "no properties".
    return {reinterpret_cast<const char*>(header.extension.data()), header.extension.size()};
}

// Appends a zero byte and then the SHA-1 digest of every byte before that zero. Given a whole
// archive, the result reads as an archive with a SHA-1 trailer; the trailer tests also feed it odd
// bytes on purpose.
std::string WithSha1Trailer(const std::string& archive)
{
    Sha1 sha;
    sha.Update(AsBytes(archive));
    const Sha1Digest digest = sha.Finish();
    return archive + '\0' + std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Builds a header extension as it is stored: a record with an empty name and packing method
// kPackingMethodVers, then each key and each value ended by a zero byte, then one more zero byte
// that closes the list. For {{"prefix", "x\\new"}} that is the record, then "prefix\0x\\new\0",
// then "\0".
std::string Extension(std::initializer_list<std::pair<const char*, const char*>> properties)
{
    std::string out = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes();
    for (const auto& [key, value] : properties)
        out += std::string(key) + '\0' + value + '\0';
    return out + '\0';
}

// Only the folder's direct children, by file name, so a leftover temporary file or backup beside
// the archive shows up as an extra name.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every entry of an archive as (name, stored bytes), in header order.
std::vector<std::pair<std::string, std::string>> EntryListOf(const std::string& bytes)
{
    // Unlike EntriesOf, this keeps header order and every duplicate, so a test can check the order
    // in which entries were written and that merged names appear only once.
    MemorySource source(AsBytes(bytes));
    BufferedReader reader(source, "test.pbo");
    const PboHeader header = ReadPboHeader(reader, false);
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        entries.emplace_back(entry.Name, bytes.substr(offset, static_cast<std::size_t>(entry.DataSize)));
        offset += static_cast<std::size_t>(entry.DataSize);
    }
    return entries;
}

// The window's or the command line's side, recorded.
class RecordingHost : public PatchHost {
public:
    void ErrorBox(const std::string& text) override { errorBoxes.push_back(text); }

    std::vector<std::string> errorBoxes;
};

// Three plain entries whose data take 10, 8 and 14 bytes. The fixture writes this archive before
// each test, and most tests compare the file against it to show it was left as it was.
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
    // The patch reads CancelFlag from outside the test object, and the cancel tests leave it at 1,
    // so it is set back to 0 before each test; otherwise a test would begin already canceled.
    void SetUp() override
    {
        CancelFlag = 0;
        test::WriteFile(archive_, kOldArchive);
        // The tanks folder beside the archive holds contents that differ from the source folder's,
        // so a patch taken from the wrong folder, or one that writes into it, shows in the
        // results.
        test::WriteFile(addons_ + "/tanks/config.cpp", "the author's unsaved work");
        test::WriteFile(addons_ + "/tanks/notes.txt", "notes");
        test::WriteFile(source_ + "/config.cpp", "new config");
        test::WriteFile(source_ + "/data/tank.paa", "new tank");
        test::WriteFile(source_ + "/data/extra/added.sqf", "added");
        // A snapshot of the add-on's folder taken after setup; tests compare against it after a
        // patch to show the folder was left as it was.
        addonSourceBefore_ = test::DescribeTree(addons_ + "/tanks");
    }

    PatchOutcome Patch(bool backups = true)
    {
        // createBackups decides whether the old archive is kept as tanks.pbo.bak; every other
        // option stays at its default.
        PatchOptions options;
        options.createBackups = backups;
        return PatchPbo(archive_, source_, display_, host_, options);
    }

    // Nothing of the user's changed and nothing of the run is left.
    void ExpectArchiveUntouched(const std::string& bytes = kOldArchive)
    {
        EXPECT_EQ(test::ReadFile(archive_), bytes);
        // No .bak and exactly two names in the add-on folder mean that neither a backup nor a
        // temporary file was left behind. Tests that wrote other archive bytes pass those bytes in
        // place of kOldArchive.
        EXPECT_FALSE(test::Exists(archive_ + ".bak"));
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo"}));
        EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
    }

    // Members are initialized in declaration order, so tmp_ must stay ahead of the three paths
    // below, which are built from it.
    TempFolder tmp_;
    std::string addons_ = NativePath(tmp_ / "addons");
    std::string archive_ = NativePath(tmp_ / "addons/tanks.pbo");
    std::string source_ = NativePath(tmp_ / "new files");
    std::string addonSourceBefore_;
    // Looping tests assign a fresh FakeDisplay and RecordingHost between runs, so the statuses,
    // pumps and error boxes of one run do not carry into the next.
    FakeDisplay display_;
    RecordingHost host_;
};

// --- Choosing what to patch ---

TEST(PatchChoice, RefusalsAndRootFolders)
{
    // A first argument of 0 refuses with "Nothing to patch!" for either path. With 2, a path of
    // zero or one character gets the selection message. A 1 with a two-character path is accepted,
    // which shows as std::nullopt.
    EXPECT_EQ(PatchRefusal(0, "/a/tanks.pbo"), "Nothing to patch!");
    EXPECT_EQ(PatchRefusal(0, ""), "Nothing to patch!");
    EXPECT_EQ(PatchRefusal(2, ""), "You must select file for patching!");
    EXPECT_EQ(PatchRefusal(2, "a"), "You must select file for patching!");
    EXPECT_EQ(PatchRefusal(1, "ab"), std::nullopt);
}

// On Windows, a drive with a separator of either kind, whatever the letter's case, and a lone
// backslash are roots; "C:" alone and any named folder are not. On Linux only "/" is a root. An
// empty folder is a root on neither platform.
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
        // For each root a separator is appended and then stripped again; "/" becomes "//", for
        // example. Whatever is left must still count as a root, so the stripping may not shrink it
        // to "", which the cases above show is not a root.
        if (!c.root)
            continue;
        EXPECT_TRUE(IsRootFolder(WithoutTrailingSeparators(std::string(c.folder) + kPathSeparator))) << c.folder;
    }
}

TEST(PatchChoice, ListsFilesInWalkOrderWithCountAndSize)
{
    // Files are listed relative to the chosen folder. "A/z.txt" comes before "a.txt" in the
    // expected list, so the upper-case folder sorts ahead of lower-case names, and the empty
    // folders add no line.
    TempFolder tmp;
    const std::string folder = NativePath(tmp / "pick");
    test::WriteFile(folder + "/b.txt", "12345");
    test::WriteFile(folder + "/A/z.txt", "1");
    test::WriteFile(folder + "/a.txt", "123");
    fs::create_directories(folder + "/empty/deeper");
    {
        // The braces close the file before resize_file grows it.
        File big(NativePath(folder + "/big.bin"), File::Mode::CreateNew);  // sparse, 3 GiB: past 32 bits
    }
    // 3 << 30 is 3,221,225,472 bytes. That is more than 2,147,483,647, so a size kept in a signed
    // 32-bit integer would show up wrong here.
    fs::resize_file(folder + "/big.bin", 3ull << 30);

    PatchListing listing;
    listing.PatchSourceFolder = folder;
    int pumps = 0;
    ListFolderFiles(folder, listing, [&] { ++pumps; });

    EXPECT_EQ(listing.lines, (std::vector<std::string>{NativePath("A/z.txt"), "a.txt", "b.txt", "big.bin"}));
    EXPECT_EQ(listing.ListedFileCount, 4);
    // The total is big.bin plus the small files' 5 + 1 + 3 = 9 bytes, 3,221,225,481 in all.
    EXPECT_EQ(listing.ListedTotalSize, (3ull << 30) + 9);
    EXPECT_EQ(listing.UnreadableError, 0);
    // This run makes four pumps, the same as the number of files listed.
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
    // A folder link is not walked, so z.txt appears only once and link-to-A gives no line at all.
    fs::create_directory_symlink(folder + "/A", folder + "/link-to-A");  // not followed
    ::chmod((folder + "/a.txt").c_str(), 0444);
    ::chmod((folder + "/b.txt").c_str(), 0000);
    // c-link.txt is a link to a file outside the folder. It is listed, and its target's 2 bytes
    // count, so the total is 1 + 3 + 0 + 2 = 6.
    test::WriteFile(tmp / "outside.txt", "12");  // listed through a link
    ::chmod((tmp / "outside.txt").c_str(), 0444);
    fs::create_symlink(tmp / "outside.txt", folder + "/c-link.txt");

    PatchListing listing;
    listing.PatchSourceFolder = folder;
    ListFolderFiles(folder, listing, {});

    // b.txt, with mode 0000, is still listed; only reading it would fail, and the patch test below
    // covers that case.
    EXPECT_EQ(listing.lines, (std::vector<std::string>{"A/z.txt", "a.txt", "b.txt", "c-link.txt"}));
    EXPECT_EQ(listing.ListedTotalSize, 6);
    // The modes are read back after the listing: the read-only file, the unreadable one and the
    // link's target all keep the exact bits set above.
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

TEST_F(PatchTest, ReplacesAndAddsFilesKeepsTheRestAndWritesNothingElse)
{
    for (bool backups : {true, false}) {
        SCOPED_TRACE(backups ? "backups" : "no backups");
        // Each pass rewrites the archive and removes the backup first, because the previous pass
        // patched the archive and, with backups on, made tanks.pbo.bak.
        test::WriteFile(archive_, kOldArchive);
        fs::remove(archive_ + ".bak");
        display_ = FakeDisplay();

        const PatchOutcome outcome = Patch(backups);
        EXPECT_EQ(outcome.result, PatchResult::Patched);
        EXPECT_EQ(outcome.mergedDuplicates, 0u);

        // The result is written in name order, with the added file between the two replaced ones
        // rather than after the old entries. Every name uses '\\', while the files on disk use the
        // system's separator.
        EXPECT_EQ(EntryListOf(test::ReadFile(archive_)), (std::vector<std::pair<std::string, std::string>>{
                                                             {"config.cpp", "new config"},
                                                             {"data\\extra\\added.sqf", "added"},
                                                             {"data\\tank.paa", "new tank"},
                                                             {"keep.txt", "kept as it was"},
                                                         }));
        // On success the result text is shown and the status line is hidden.
        EXPECT_EQ(display_.result, "Pbo successfully patched");
        EXPECT_TRUE(display_.resultVisible);
        EXPECT_FALSE(display_.statusVisible);
        if (backups) {
            // With backups, the .bak holds exactly the bytes the archive had before. Without
            // backups, no .bak appears, and in both cases nothing else is left beside the archive.
            EXPECT_EQ(test::ReadFile(archive_ + ".bak"), kOldArchive);
            EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
        } else {
            EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo"}));
        }
        // The folder that bears the archive's name is not touched.
        EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
        // The chosen folder is only read: its tree, with sizes and contents, is the same after the
        // patch.
        EXPECT_EQ(test::DescribeTree(source_),
                  "config.cpp = 10:new config\ndata/extra/added.sqf = 5:added\ndata/tank.paa = 8:new tank\n");
        EXPECT_TRUE(host_.errorBoxes.empty());
    }
}

TEST_F(PatchTest, TheDisplaysShowTheHeaderTheListingAndEachEntryWritten)
{
    std::vector<std::uint64_t> positions;
    // Records the progress value at each pump, so the check below can show it never goes back.
    display_.onPump = [&](int) { positions.push_back(display_.progress); };
    ASSERT_EQ(Patch().result, PatchResult::Patched);
    // There is one status per phase, then one "Packing" line for each entry written, kept entries
    // included, in the order they are written.
    EXPECT_EQ(display_.statuses, (std::vector<std::string>{
                                     "Initialization...",
                                     "Preparing...",
                                     "Packing config.cpp",
                                     "Packing data\\extra\\added.sqf",
                                     "Packing data\\tank.paa",
                                     "Packing keep.txt",
                                 }));
    // 10 ("new config") + 5 ("added") + 8 ("new tank") + 14 ("kept as it was") = 37, so the kept
    // entry counts as well as the new ones.
    EXPECT_EQ(display_.progressMax, 10u + 5u + 8u + 14u);  // the bytes written
    EXPECT_FALSE(display_.statusVisible);
    // is_sorted on the recorded positions means progress never decreases from one pump to the
    // next.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

// The add-on's own source folder, beside the archive and named like it, is
// the folder most often chosen: it is left as it is.
TEST_F(PatchTest, PatchesFromTheFolderThatBearsTheArchivesName)
{
    // Here the folder beside the archive is itself the source. Its config.cpp and notes.txt become
    // entries, "old tank" stays, and the folder is compared afterwards to show that reading it
    // changed nothing.
    EXPECT_EQ(PatchPbo(archive_, NativePath(addons_ + "/tanks"), display_, host_, PatchOptions{}).result,
              PatchResult::Patched);
    EXPECT_EQ(test::DescribeTree(addons_ + "/tanks"), addonSourceBefore_);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "the author's unsaved work"},
                                                       {"data\\tank.paa", "old tank"},
                                                       {"keep.txt", "kept as it was"},
                                                       {"notes.txt", "notes"},
                                                   }));
}

// A source folder that holds the archive: the archive, its backup, and what
// earlier runs left beside it (a temporary file, a killed unpack's hidden
// folder, a work folder) are not taken; the same names elsewhere are.
TEST_F(PatchTest, ASourceFolderThatHoldsTheArchiveTakesNothingOfTheRuns)
{
    // These leftovers are named like the program's own backup, temporary file, hidden unpack
    // folders and work folder, and sit at the archive's level. The same names under sub/ are
    // ordinary user files.
    test::WriteFile(archive_ + ".bak", "an older backup");
    test::WriteFile(addons_ + "/tanks.pbo.tarnwell-123-0.tmp", "left by a crash");
    test::WriteFile(addons_ + "/.tarnwell-Xy12Za", "left by a crash");
    test::WriteFile(addons_ + "/.tanks.tarnwell-patch-AbC123/x.txt", "left by a crash");
    test::WriteFile(addons_ + "/.tarnwell-Qw34Er/config.cpp", "left by a killed unpack");
    test::WriteFile(addons_ + "/sub/.tarnwell-Xy12Za", "an ordinary file");
    test::WriteFile(addons_ + "/sub/.tarnwell-Qw34Er/x.txt", "an ordinary folder");
    test::WriteFile(addons_ + "/readme.txt", "read me");
    // The add-on's folder is removed so that its files do not join the listing of addons_.
    fs::remove_all(addons_ + "/tanks");

    // The chosen folder now holds tanks.pbo itself.
    EXPECT_EQ(PatchPbo(archive_, addons_, display_, host_, PatchOptions{}).result, PatchResult::Patched);

    // Only readme.txt and the two files under sub/ are added. The archive, its backup and each
    // leftover at the top level are passed over, while sub/'s look-alikes keep their names as
    // entries.
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "old config"},
                                                       {"data\\tank.paa", "old tank"},
                                                       {"keep.txt", "kept as it was"},
                                                       {"readme.txt", "read me"},
                                                       {"sub\\.tarnwell-Xy12Za", "an ordinary file"},
                                                       {"sub\\.tarnwell-Qw34Er\\x.txt", "an ordinary folder"},
                                                   }));
    // The backup that was there before is replaced by the archive's old bytes.
    EXPECT_EQ(test::ReadFile(archive_ + ".bak"), kOldArchive);
}

// Nothing to do is not a success: the archive is not rewritten and its
// backup not rotated.
TEST_F(PatchTest, NothingApplicableIsRefusedAndRewritesNothing)
{
    // Each prepare function sets up its case and returns the folder to patch from. The cases run
    // in order on shared state; the third removes tanks so that addons_ holds only the archive,
    // its backup and a leftover.
    const struct {
        const char* what;
        std::function<std::string()> prepare;  // gives the chosen folder
    } cases[] = {
        {"a folder removed after the listing",
         [this]() {
             fs::remove_all(source_);
             return source_;
         }},
        {"an empty folder",
         [this]() {
             fs::remove_all(source_);
             fs::create_directories(source_);
             return source_;
         }},
        {"only the archive, its backup and a temporary file",
         [this]() {
             test::WriteFile(addons_ + "/.tarnwell-Xy12Za", "left by a crash");
             fs::remove_all(addons_ + "/tanks");
             return addons_;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An older backup is written first, so that a rotated backup would show.
        test::WriteFile(archive_ + ".bak", "an older backup");
        display_ = FakeDisplay();
        host_.errorBoxes.clear();
        const std::string folder = c.prepare();
        // The archive's stamp before the run; being equal afterwards shows the archive was not
        // rewritten, even with the same bytes.
        const auto before = StampOf(archive_);

        EXPECT_EQ(PatchPbo(archive_, folder, display_, host_, PatchOptions{}).result, PatchResult::NothingToPatch);

        // The refusal is shown exactly once as an error box, and neither the result nor the status
        // line is left visible.
        EXPECT_EQ(host_.errorBoxes, std::vector<std::string>{"Nothing to patch!"});
        EXPECT_FALSE(display_.resultVisible);
        EXPECT_FALSE(display_.statusVisible);
        EXPECT_EQ(StampOf(archive_), before);
        EXPECT_EQ(test::ReadFile(archive_ + ".bak"), "an older backup");
    }
}

// A property file alone gives the archive new properties: that is a patch.
TEST_F(PatchTest, APropertyFileAloneGivesNewProperties)
{
    // The source folder holds nothing but $PBOPREFIX$.
    fs::remove_all(source_);
    test::WriteFile(source_ + "/$PBOPREFIX$", "x\\new");
    ASSERT_EQ(Patch().result, PatchResult::Patched);
    const std::string bytes = test::ReadFile(archive_);
    // The patched archive begins with the new extension. The remaining bytes, read as an archive
    // of their own, hold the three old entries and no entry for the property file.
    const std::string extension = Extension({{"prefix", "x\\new"}});
    EXPECT_EQ(bytes.substr(0, extension.size()), extension);
    EXPECT_EQ(EntriesOf(bytes.substr(extension.size())).size(), 3u);
}

// --- Refused archives ---

TEST_F(PatchTest, RefusesWhatIsNotAnExistingPboBeforeMakingAnything)
{
    // Whether the path exists or not, a name that does not end in ".pbo" gets the naming refusal,
    // as the existing zip file and the folder "tanks" both show. A missing ".pbo" gets the plain
    // "File not found".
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
            PatchPbo(c.path, source_, display_, host_, PatchOptions{});
            ADD_FAILURE() << "no error";
        } catch (const TarnwellError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // After each refusal the add-on folder holds exactly what it held before, so nothing was
        // made.
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.zip"}));
    }
}

#ifndef _WIN32
// A link at the archive's place or at its backup's would be refused by the
// pack at the end: it is refused before the unpack, and nothing is made.
TEST_F(PatchTest, ALinkedArchiveOrBackupIsRefusedBeforeAnythingIsDone)
{
    // Each case names what sits at the archive's or the backup's place; refused names the file the
    // message points at, or is "" where the patch must succeed.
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
    // The links point at a real archive elsewhere, which must keep its bytes in every case.
    const std::string real = tmp_ / "elsewhere/real.pbo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(archive_);
        fs::remove_all(archive_ + ".bak");
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(real, kOldArchive);
        // The setup is chosen from the start of the description. "archive..." replaces the archive
        // with a link, "backup is a link..." puts a link at the backup's place, and the remaining
        // case makes the backup a folder that holds a file.
        if (std::string(c.what).starts_with("archive")) {
            fs::remove(archive_);
            fs::create_symlink(real, archive_);
        } else if (std::string(c.what).starts_with("backup is a link")) {
            fs::create_symlink(real, archive_ + ".bak");
        } else {
            test::WriteFile(archive_ + ".bak/keep.txt", "k");
        }
        // The names before the run, to show that a refusal leaves the folder as it was.
        const std::set<std::string> names = NamesIn(addons_);
        display_ = FakeDisplay();
        host_ = RecordingHost();
        try {
            // A case that does not throw passes only when refused is empty.
            EXPECT_EQ(Patch(c.backups).result, PatchResult::Patched);
            EXPECT_STREQ(c.refused, "") << "patched";
        } catch (const PboError& error) {
            // The message gives the reason first, then the refused path built as addons_ + "/" +
            // refused.
            EXPECT_EQ(error.what(), c.message + ", so it cannot be replaced by an archive: " + addons_ + "/" + c.refused);
            // No status at all means the refusal came before "Initialization...".
            EXPECT_TRUE(display_.statuses.empty()) << "work was done: " << display_.LastStatus();
            EXPECT_EQ(NamesIn(addons_), names);
        }
        // The link's target keeps its bytes in every case, including the one where backups are off
        // and the link at the backup's place is left standing.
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
    // The result comes back as an int: 0 for the expected refusal naming tank.paa, 1 if the patch
    // went through, 2 for any other error. config.cpp, read-only but readable, is packed before
    // tank.paa and does not stop the patch.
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
    // Modes read back after the run: 0000 and 0444 are exactly as set.
    for (const auto& [path, mode] : {std::pair<std::string, mode_t>{source_ + "/data/tank.paa", 0000},
                                     {source_ + "/config.cpp", 0444}}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
    ExpectArchiveUntouched();
}
#endif

// --- What the folder road got wrong ---

// The one-pass patch gives the bytes of the folder road (unpack, copy over,
// pack) wherever that road was right: archives with plain names.
TEST(PatchDifferential, GivesTheFolderRoadsBytesForPlainNames)
{
    // A fixed seed gives the same cases on every run, so a failing case number can be run again
    // and the failure seen again.
    std::mt19937 random(20261217);
#ifdef _WIN32
    const int kCases = 20;  // each file operation is a round trip to Wine's server
#else
    const int kCases = 100;
#endif
    for (int i = 0; i < kCases; ++i) {
        // 64 random bytes describe each case, and MakePatchCase turns them into an archive and a
        // folder of files.
        std::vector<std::uint8_t> choices(64);
        for (auto& c : choices)
            c = static_cast<std::uint8_t>(random());
        const test::PatchCase patchCase = test::MakePatchCase(choices);
        TempFolder road;
        TempFolder onePass;
        // Each road works in its own temporary folder, so neither sees the other's files, and the
        // two results must match byte for byte.
        const std::string expected = test::PatchByFolderRoad(patchCase, road.Path());
        const std::string got = test::PatchInOnePass(patchCase, onePass.Path());
        ASSERT_EQ(got, expected) << "case " << i << ": " << test::Describe(patchCase);
    }
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST_F(PatchTest, TheCasesTheFolderRoadGotWrong)
{
    // Each case gives an old archive, the chosen folder's files, the entries expected in written
    // order, and the count of merged duplicates. In the expected lists '\\' sorts ahead of '.', so
    // "\\rooted.txt" comes before ".\\dot.txt", which comes before "..\\evil.txt".
    const struct {
        const char* what;
        std::string archive;
        std::map<std::string, std::string> files;  // path below the folder -> bytes
        Entries entries;
        std::size_t merged;
    } cases[] = {
        {"a name that differs in letter case keeps the stored spelling",
         PboBuilder().Entry("Config.CPP", "old").Entry("DATA\\Tank.paa", "old tank").End().Bytes(),
         {{"config.cpp", "new"}, {"data/tank.PAA", "new tank"}},
         {{"Config.CPP", "new"}, {"DATA\\Tank.paa", "new tank"}},
         0},
        {"a name stored with '/' is the same name",
         PboBuilder().Entry("data/tank.paa", "old tank").Entry("data/keep.txt", "kept").End().Bytes(),
         {{"data/tank.paa", "new tank"}},
         {{"data\\keep.txt", "kept"}, {"data\\tank.paa", "new tank"}},
         0},
        {"names the unpacker passes over are kept",
         PboBuilder()
             .Entry("..\\evil.txt", "up")
             .Entry("\\rooted.txt", "rooted")
             .Entry("a.txt", "a file")
             .Entry("a.txt\\b.txt", "below a file")
             .Entry("trailing\\", "no name")
             .Entry(".\\dot.txt", "dot")
             .End()
             .Bytes(),
         {{"new.txt", "new"}},
         {{"\\rooted.txt", "rooted"},
          {".\\dot.txt", "dot"},
          {"..\\evil.txt", "up"},
          {"a.txt", "a file"},
          {"a.txt\\b.txt", "below a file"},
          {"new.txt", "new"},
          {"trailing\\", "no name"}},
         0},
        {"duplicates: the first spelling, the last bytes",
         PboBuilder().Entry("dup.txt", "1").Entry("x.txt", "x").Entry("DUP.TXT", "2").Entry("Dup.txt", "3").End().Bytes(),
         {{"new.txt", "new"}},
         {{"dup.txt", "3"}, {"new.txt", "new"}, {"x.txt", "x"}},
         2},
        {"duplicates replaced by a file",
         PboBuilder().Entry("DUP.TXT", "1").Entry("dup.txt", "2").End().Bytes(),
         {{"dup.txt", "new"}},
         {{"DUP.TXT", "new"}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case, so only that case's files are offered.
        fs::remove_all(source_);
        for (const auto& [path, bytes] : c.files)
            test::WriteFile(source_ + "/" + path, bytes);
        test::WriteFile(archive_, c.archive);

        const PatchOutcome outcome = Patch(false);

        EXPECT_EQ(outcome.result, PatchResult::Patched);
        // The merged count is the number of copies dropped: three spellings of dup.txt give 2, and
        // two spellings give 1.
        EXPECT_EQ(outcome.mergedDuplicates, c.merged);
        EXPECT_EQ(EntryListOf(test::ReadFile(archive_)), c.entries);
    }
}

// 50,000 copies of one name are one entry to write: the patch takes about
// the time of an ordinary archive of that size (the folder road took
// minutes, rewriting one file 50,000 times).
TEST_F(PatchTest, FiftyThousandCopiesOfOneNameAreMergedIntoOne)
{
    // 50,000 entries all named "same.txt", each with its own number in its bytes.
    PboBuilder builder;
    for (int i = 0; i < 50000; ++i)
        builder.Entry("same.txt", "copy " + std::to_string(i));
    test::WriteFile(archive_, builder.End().Bytes());

    const PatchOutcome outcome = Patch(false);

    EXPECT_EQ(outcome.result, PatchResult::Patched);
    // Merging 50,000 copies into one drops 49,999. The one kept is written under "same.txt" with
    // the last copy's bytes, "copy 49999". There is no keep.txt because this archive never had
    // one.
    EXPECT_EQ(outcome.mergedDuplicates, 49999u);
    EXPECT_EQ(EntryListOf(test::ReadFile(archive_)), (Entries{
                                                         {"config.cpp", "new config"},
                                                         {"data\\extra\\added.sqf", "added"},
                                                         {"data\\tank.paa", "new tank"},
                                                         {"same.txt", "copy 49999"},
                                                     }));
    // The text for the count states the rule the case table above checks: the first spelling is
    // kept, with the last copy's bytes.
    EXPECT_EQ(MergedDuplicatesText(49999),
              "Merged 49999 duplicate entries: each name (letter case aside) is kept once, under its first "
              "spelling, with the bytes of its last copy.");
}

// Another program that replaces or changes the archive while the patch
// writes the new one: the patch refuses at the commit and leaves everything
// as the other program left it.
TEST_F(PatchTest, AnArchiveChangedMeanwhileIsNotReplaced)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"written to in place", [](const std::string& archive) { test::WriteFile(archive, kOldArchive + "more"); }},
        {"touched", [](const std::string& archive) {
             // Touching the archive keeps its bytes but moves its modification time 5 seconds
             // later, and the patch still refuses, so its check looks at more than the bytes.
             fs::last_write_time(archive, fs::last_write_time(archive) + std::chrono::seconds(5));
         }},
        {"removed", [](const std::string& archive) { fs::remove(archive); }},
#ifndef _WIN32
        {"replaced by another file", [](const std::string& archive) {
             // A new file with the same bytes is renamed over the archive, so the path is the same
             // but the file is another one.
             test::WriteFile(archive + ".new", kOldArchive);
             fs::rename(archive + ".new", archive);
         }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(archive_ + ".bak", "an older backup");
        display_ = FakeDisplay();
        bool changed = false;
        display_.onPump = [&](int) {
            // rfind(prefix, 0) == 0 tests that the status starts with "Packing ", and changed
            // makes the change happen only at the first such pump.
            if (!changed && display_.LastStatus().rfind("Packing ", 0) == 0) {
                c.change(archive_);
                changed = true;
            }
        };
        std::string left;
        if (test::Exists(archive_))
            left = test::ReadFile(archive_);
        try {
            Patch();
            ADD_FAILURE() << "no error";
        } catch (const PboError& error) {
            EXPECT_EQ(error.what(), "Archive changed by another program during the patch, so it was left as it is: " +
                                        archive_);
        }
        // The change really happened during the run.
        EXPECT_TRUE(changed);
        // The backup is not rotated either; it keeps "an older backup".
        EXPECT_EQ(test::ReadFile(archive_ + ".bak"), "an older backup");
        // No temporary file may remain. tanks.pbo is expected only where the change left one,
        // which the "removed" case does not.
        std::set<std::string> expected{"tanks", "tanks.pbo.bak"};
        if (test::Exists(archive_))
            expected.insert("tanks.pbo");
        EXPECT_EQ(NamesIn(addons_), expected);
    }
}

TEST_F(PatchTest, AnArchiveWithoutEntriesTakesTheFiles)
{
    // An archive with no entries at all.
    test::WriteFile(archive_, PboBuilder().End().Bytes());
    ASSERT_EQ(Patch().result, PatchResult::Patched);
    // All three of the folder's files are added.
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)).size(), 3u);
    // The backup holds the empty archive's bytes.
    EXPECT_EQ(test::ReadFile(archive_ + ".bak"), PboBuilder().End().Bytes());
}

// --- Cancel and errors in each phase ---

TEST_F(PatchTest, CancelInAnyPhaseLeavesArchiveAndBackupAsTheyWere)
{
    // For each phase, the pump sets CancelFlag once the status starts with that phase's text, and
    // each phase is tried with and without backups.
    for (const char* phase : {"Initialization...", "Preparing...", "Packing "}) {
        SCOPED_TRACE(phase);
        for (bool backups : {true, false}) {
            test::WriteFile(archive_ + ".bak", "an older backup");
            display_ = FakeDisplay();
            display_.onPump = [&](int) {
                if (display_.LastStatus().rfind(phase, 0) == 0)
                    CancelFlag = 1;
            };
            EXPECT_EQ(Patch(backups).result, PatchResult::Canceled);
            EXPECT_EQ(display_.result, "Patching canceled");
            EXPECT_TRUE(display_.resultVisible);
            EXPECT_FALSE(display_.statusVisible);
            // A cancel in any phase leaves the archive's bytes, the older backup and the folder's
            // names as they were.
            EXPECT_EQ(test::ReadFile(archive_), kOldArchive);
            EXPECT_EQ(test::ReadFile(archive_ + ".bak"), "an older backup");
            EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
        }
    }
}

TEST_F(PatchTest, ACancelAtAnyPumpLeavesTheOldArchiveAndOneInALargeKeptEntryActsAtOnce)
{
    // A 1 MiB entry that the patch keeps, behind a small one it replaces.
    std::string big(1 << 20, '\0');
    // Each byte depends on its offset and on which 8,192-byte block it lies in, so a block copied
    // to the wrong place would differ.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 8192);
    const std::string old = PboBuilder().Entry("config.cpp", "old config").Entry("kept.bin", big).End().Bytes();
    test::WriteFile(archive_, old);
    // A first run without a cancel counts the pumps of a whole patch of this archive.
    ASSERT_EQ(Patch().result, PatchResult::Patched);
    const int lastPump = display_.pumps;
    // 1,048,576 / 8,192 = 128.
    ASSERT_GT(lastPump, 128);  // the kept entry counts in 8,192-byte blocks

    // Every pump of the whole run is tried as the point of cancel, from the first to the last.
    for (int pump = 1; pump <= lastPump; ++pump) {
        SCOPED_TRACE(pump);
        // The archive and an older backup are written again before each try, since the counting
        // run and each earlier try have changed them.
        test::WriteFile(archive_, old);
        test::WriteFile(archive_ + ".bak", "an older backup");
        display_ = FakeDisplay();
        display_.onPump = test::CancelAtPump(pump);
        EXPECT_EQ(Patch().result, PatchResult::Canceled);
        // CancelFlag is still 1 after the canceled run.
        EXPECT_EQ(CancelFlag, 1);
        EXPECT_EQ(display_.result, "Patching canceled");
        EXPECT_TRUE(display_.resultVisible);
        EXPECT_EQ(test::ReadFile(archive_), old);
        EXPECT_EQ(test::ReadFile(archive_ + ".bak"), "an older backup");
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
        // The last status names kept.bin when the cancel fell inside that entry; at most one more
        // pump may follow the canceled one.
        if (display_.LastStatus().find("kept.bin") != std::string::npos) {
            // Cancelled inside the kept entry: the run stops at its next block.
            EXPECT_LE(display_.pumps - pump, 1);
        }
    }
}

TEST_F(PatchTest, AnErrorInAnyPhaseLeavesArchiveAndBackupAsTheyWere)
{
    // Drops the last 3 bytes, which belong to keep.txt, the last entry's data.
    const std::string shortData = kOldArchive.substr(0, kOldArchive.size() - 3);
    const struct {
        const char* what;
        std::string archive;
        std::function<void()> duringPacking;
        std::string message;
    } cases[] = {
        {"a header cut short", kOldArchive.substr(0, 15), nullptr, "Not a PBO archive, or damaged: " + archive_},
        {"entry data past the end", shortData, nullptr,
         "Read beyond end of file for entry keep.txt in " + archive_},
        {"a chosen file that vanishes", kOldArchive,
         [this]() { fs::remove(source_ + "/data/tank.paa"); }, "File not found"},
        {"a chosen file that grows", kOldArchive,
         [this]() { test::WriteFile(source_ + "/data/tank.paa", "new tank, and more"); },
         "File changed while it was being packed: " + NativePath(source_ + "/data/tank.paa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);
        test::WriteFile(archive_ + ".bak", "an older backup");
        // tank.paa is written back for each case, since the vanish and grow cases change it.
        test::WriteFile(source_ + "/data/tank.paa", "new tank");
        display_ = FakeDisplay();
        bool done = false;
        display_.onPump = [&](int) {
            // The change happens at the first pump that shows "Packing config.cpp". That is before
            // data\\tank.paa is packed, since entries are written in name order.
            if (c.duringPacking && !done && display_.LastStatus() == "Packing config.cpp") {
                c.duringPacking();
                done = true;
            }
        };
        try {
            Patch();
            ADD_FAILURE() << "no error";
        } catch (const TarnwellError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // Whatever failed, the archive keeps the bytes it had, damaged ones included.
        EXPECT_EQ(test::ReadFile(archive_), c.archive);
        EXPECT_EQ(test::ReadFile(archive_ + ".bak"), "an older backup");
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
    }
}

#ifndef _WIN32
// Two files that the game would take for one name cannot both be entries.
TEST_F(PatchTest, TwoFilesOfOneNameLetterCaseAsideAreRefused)
{
    // On Linux, CONFIG.cpp and config.cpp can stand side by side; the message names the upper-case
    // one first.
    test::WriteFile(source_ + "/CONFIG.cpp", "another config");
    try {
        Patch();
        ADD_FAILURE() << "no error";
    } catch (const PboError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Two files would be one entry of the archive (letter case aside): " + source_ + "/CONFIG.cpp and " +
                      source_ + "/config.cpp");
    }
    ExpectArchiveUntouched();
}
#endif

// --- The archive's own form ---

TEST_F(PatchTest, KeepsTheHeaderExtensionAndWritesANewSha1Trailer)
{
    const std::string extension = Extension({{"prefix", "x\\tanks"}, {"version", "7"}});
    // 22 characters: five spaces, then "Cold Cold War War".
    const std::string coldWar = "     Cold Cold War War";
    const std::string packed = test::LzssStream()
                                   .Ref(2, 5)
                                   .Literal("Cold")
                                   .Ref(5, 5)
                                   .Literal(" War")
                                   .Ref(4, 4)
                                   .WithChecksumOf(coldWar);
    // The record declares kPackingMethodCprs and an unpacked size of 22, the length of coldWar,
    // and stores the packed stream as its data.
    const std::string body = extension + PboBuilder()
                                             .Record("cold.txt", kPackingMethodCprs, 22, 0, 0, packed.size())
                                             .Data(packed)
                                             .Entry("config.cpp", "old config")
                                             .End()
                                             .Bytes();
    test::WriteFile(archive_, WithSha1Trailer(body));

    ASSERT_EQ(Patch().result, PatchResult::Patched);

    const std::string bytes = test::ReadFile(archive_);
    EXPECT_EQ(bytes.substr(0, extension.size()), extension);
    EXPECT_EQ(EntriesOf(bytes), (std::map<std::string, std::string>{
                                    {"cold.txt", coldWar},  // comes back stored
                                    {"config.cpp", "new config"},
                                    {"data\\extra\\added.sqf", "added"},
                                    {"data\\tank.paa", "new tank"},
                                }));
    // The trailer is read from the patched bytes: it is a SHA-1 trailer, and its digest matches
    // them.
    const PboTrailer trailer = TrailerOf(bytes);
    EXPECT_EQ(trailer.kind, PboTrailer::Kind::Sha1);
    EXPECT_TRUE(trailer.sha1Matches);
}

// A SHA-1 trailer when the archive had one, or when the result has a prefix.
TEST_F(PatchTest, WritesATrailerWhenTheArchiveHadOneOrTheResultHasAPrefix)
{
    // The key is written "PREFIX" in upper case. The "a prefix without a trailer" case still gets
    // a trailer, so the key is matched without regard to letter case.
    const std::string prefix = Extension({{"PREFIX", "x\\tanks"}});
    const std::string version = Extension({{"version", "7"}});
    const struct {
        const char* what;
        std::string archive;
        const char* prefixFile;  // written into the chosen folder when not null
        PboTrailer::Kind trailer;
    } cases[] = {
        {"plain", kOldArchive, nullptr, PboTrailer::Kind::None},
        {"plain with a trailer", WithSha1Trailer(kOldArchive), nullptr, PboTrailer::Kind::Sha1},
        {"a prefix without a trailer", prefix + kOldArchive, nullptr, PboTrailer::Kind::Sha1},
        {"other properties", version + kOldArchive, nullptr, PboTrailer::Kind::None},
        {"a prefix file in the folder", version + kOldArchive, "x\\new", PboTrailer::Kind::Sha1},
        {"an old trailer but new properties without a prefix", WithSha1Trailer(prefix + kOldArchive), "", PboTrailer::Kind::Sha1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);
        // Any property file from the previous case is removed before the next one runs.
        fs::remove(source_ + "/$PBOPREFIX$");
        if (c.prefixFile)
            test::WriteFile(source_ + "/$PBOPREFIX$", c.prefixFile);
        ASSERT_EQ(Patch(false).result, PatchResult::Patched);
        const PboTrailer trailer = TrailerOf(test::ReadFile(archive_));
        EXPECT_EQ(trailer.kind, c.trailer);
        if (c.trailer == PboTrailer::Kind::Sha1) {
            EXPECT_TRUE(trailer.sha1Matches);
        }
    }
}

TEST_F(PatchTest, KeepsTheResistanceProductHeaderAndAddsNoTrailer)
{
    // A product header in front of an ordinary archive.
    test::WriteFile(archive_, test::ResistanceProductHeader() + kOldArchive);

    ASSERT_EQ(Patch().result, PatchResult::Patched);

    const std::string bytes = test::ReadFile(archive_);
    EXPECT_EQ(bytes.substr(0, test::ResistanceProductHeader().size()), test::ResistanceProductHeader());
    EXPECT_TRUE(IsResistancePbo(archive_));
    // The entries are read with the resistance flag set, since the product header comes before
    // them.
    EXPECT_EQ(EntriesOf(bytes, true).at("config.cpp"), "new config");
    // Four entries: the three old names, one replaced, plus added.sqf.
    EXPECT_EQ(EntriesOf(bytes, true).size(), 4u);
    const std::string withoutProduct = bytes.substr(test::ResistanceProductHeader().size());
    // The trailer is looked for in the bytes after the product header, and none is found.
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

        ASSERT_EQ(Patch(false).result, PatchResult::Patched);

        const PboTrailer trailer = TrailerOf(test::ReadFile(archive_));
        EXPECT_EQ(trailer.kind, c.kind);
        // sha1Matches is false wherever no trailer was written.
        EXPECT_EQ(trailer.sha1Matches, c.kind == PboTrailer::Kind::Sha1);
    }
}

// Bytes that differ with their place, so that a piece read from the wrong
// offset shows.
std::string Pattern(std::size_t size, unsigned seed)
{
    // Each byte is the top 8 bits of a 32-bit linear congruential state. Unsigned arithmetic wraps
    // modulo 2^32, and the seed changes the starting state, so different seeds give different
    // streams.
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Kept entries of 200 KiB and more cross the end of the old archive's
// 256 KiB read window, and where no SHA-1 is hashed, a stored entry of
// 256 KiB or more goes through the kernel's copy from its own offset; with
// a SHA-1 it must not, or the digest would miss its bytes. Each comes back
// byte for byte, and the check finds nothing.
TEST_F(PatchTest, LargeKeptEntriesComeBackWholeAndTheResultChecksClean)
{
    // Three 200 KiB entries make 600 KiB, more than two 256 KiB windows, so kept entries start and
    // end across window edges.
    const std::string k1 = Pattern(200 * 1024, 1), k2 = Pattern(200 * 1024, 2), k3 = Pattern(200 * 1024, 3);
    // 1,048,576 bytes, four times the 256 KiB window.
    const std::string mib = Pattern(1024 * 1024, 4);
    const std::string smallThenLarge = PboBuilder().Entry("a.txt", "small").Entry("big.bin", mib).End().Bytes();
    const struct {
        const char* what;
        std::string archive;
        const char* prefixFile;  // written into the chosen folder when not null
        // Pointers to the expected bytes, so the table copies no megabytes.
        std::map<std::string, const std::string*> kept;
    } cases[] = {
        {"three 200 KiB entries of a prefixed archive",
         Extension({{"prefix", "x\\tanks"}}) +
             PboBuilder().Entry("k1.bin", k1).Entry("k2.bin", k2).Entry("k3.bin", k3).End().Bytes(),
         nullptr, {{"k1.bin", &k1}, {"k2.bin", &k2}, {"k3.bin", &k3}}},
        {"a 1 MiB entry behind a small one", smallThenLarge, nullptr, {{"big.bin", &mib}}},
        {"the same, the folder giving a prefix", smallThenLarge, "x\\tanks", {{"big.bin", &mib}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);
        fs::remove(source_ + "/$PBOPREFIX$");
        if (c.prefixFile)
            test::WriteFile(source_ + "/$PBOPREFIX$", c.prefixFile);
        ASSERT_EQ(Patch(false).result, PatchResult::Patched);
        const std::map<std::string, std::string> entries = EntriesOf(test::ReadFile(archive_));
        EXPECT_EQ(entries.at("config.cpp"), "new config");
        for (const auto& [name, bytes] : c.kept) {
            // Sizes are compared first; the bytes are then compared with ==, so a failure prints
            // the entry's name rather than a megabyte of content.
            ASSERT_EQ(entries.at(name).size(), bytes->size()) << name;
            EXPECT_TRUE(entries.at(name) == *bytes) << name << " differs";
        }
        // An empty list of messages from CheckPbo means the result passes its checks.
        EXPECT_EQ(CheckPbo(archive_), std::vector<std::string>{});
    }
}

// Names are whole however long: two that differ only after byte 255 are
// two entries, never merged; an alias ("z\\..\\b") is an entry of its own.
TEST_F(PatchTest, LongNamesAndAliasesAreEntriesOfTheirOwn)
{
    // 300 'n's, so the two long names first differ at byte 301, past 255.
    const std::string longName(300, 'n');
    test::WriteFile(archive_, PboBuilder()
                                  .Entry(longName + "a", "long a")
                                  .Entry(longName + "b", "long b")
                                  .Entry("b", "old b")
                                  .Entry("z\\..\\b", "alias")
                                  .End()
                                  .Bytes());
    fs::remove_all(source_);
    // Only "b" is offered. It replaces the entry "b" and none of the others, the alias included.
    test::WriteFile(source_ + "/b", "new b");
    const PatchOutcome outcome = Patch(false);
    EXPECT_EQ(outcome.result, PatchResult::Patched);
    EXPECT_EQ(outcome.mergedDuplicates, 0u);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"b", "new b"},
                                                       {longName + "a", "long a"},
                                                       {longName + "b", "long b"},
                                                       {"z\\..\\b", "alias"},
                                                   }));
}

// The source folder's property files give the archive new properties and
// are not stored; without them the archive keeps its own, and the archive's
// own entries stay entries whatever their names.
TEST_F(PatchTest, PropertyFilesInTheSourceFolderReplaceTheArchivesProperties)
{
    // The archive's own properties, two of them.
    const std::string own = Extension({{"prefix", "x\\tanks"}, {"version", "7"}});
    // An archive that stores a $PBOPREFIX$ file as an ordinary entry.
    const std::string withPrefixEntry =
        PboBuilder().Entry("$PBOPREFIX$", "old\\stored").Entry("config.cpp", "old config").End().Bytes();
    // In the pbo.json case, the pboprefix.txt beside it plays no part in the expected extension. A
    // pbo.json with an empty header list gives an archive with no extension at all.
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
        {"a pbo.json without properties takes them away", own + kOldArchive, {{"pbo.json", R"({"headers":[]})"}},
         "", {"keep.txt"}},
        {"a prefix file stored in the archive stays an entry", withPrefixEntry, {}, "", {"$PBOPREFIX$"}},
        {"pbo.json without headers: no properties", own + kOldArchive, {{"pbo.json", R"({"headers": []})"}}, "",
         {"keep.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(archive_, c.archive);
        for (const auto& [name, text] : c.sourceFiles)
            test::WriteFile(source_ + "/" + name, text);

        ASSERT_EQ(Patch(false).result, PatchResult::Patched);

        const std::string bytes = test::ReadFile(archive_);
        // An empty expected extension means the archive has no properties at all.
        EXPECT_EQ(ExtensionOf(bytes), c.extension);
        std::set<std::string> names;
        for (const auto& [name, data] : EntriesOf(bytes))
            names.insert(name);
        std::set<std::string> expected{"config.cpp", "data\\extra\\added.sqf", "data\\tank.paa"};
        expected.insert(c.extraEntries.begin(), c.extraEntries.end());
        EXPECT_EQ(names, expected);
        // The case's property files are removed, so the next case sees only its own.
        for (const auto& [name, text] : c.sourceFiles)
            fs::remove(source_ + "/" + name);
    }
}

TEST_F(PatchTest, APrefixFileThatCannotBeUsedIsRefusedBeforeAnythingIsMade)
{
    // A prefix written with '/' is refused with PboError, and nothing is made.
    test::WriteFile(source_ + "/$PBOPREFIX$", "x/tanks");
    EXPECT_THROW(Patch(), PboError);
    ExpectArchiveUntouched();
}

// --- Long paths ---

#ifndef _WIN32  // Windows' ANSI calls stop at MAX_PATH
TEST_F(PatchTest, PathsLongerThan255CharactersAreUsedWhole)
{
    // Two folders of 120 characters each, below the temporary folder's own path, make the
    // archive's path longer than 255 characters.
    const std::string deep = tmp_ / (std::string(120, 'd') + "/" + std::string(120, 'e'));
    const std::string archive = deep + "/tanks.pbo";
    test::WriteFile(archive, kOldArchive);
    ASSERT_EQ(PatchPbo(archive, source_, display_, host_, PatchOptions{}).result, PatchResult::Patched);
    EXPECT_EQ(EntriesOf(test::ReadFile(archive)).at("data\\extra\\added.sqf"), "added");
    EXPECT_EQ(test::ReadFile(archive + ".bak"), kOldArchive);
    // Only the archive and its backup stand in the deep folder afterwards.
    EXPECT_EQ(NamesIn(deep), (std::set<std::string>{"tanks.pbo", "tanks.pbo.bak"}));
}
#endif

#ifdef _WIN32
// --- Windows attributes and path forms ---

DWORD AttributesOf(const std::string& path)
{
    // On failure GetFileAttributesA returns INVALID_FILE_ATTRIBUTES, which cannot equal
    // FILE_ATTRIBUTE_ARCHIVE in the check below.
    return ::GetFileAttributesA(path.c_str());
}

TEST_F(PatchTest, ReadOnlyHiddenAndSystemFilesReplaceTheArchivesFilesAndEndAsArchiveAlone)
{
    // Each chosen file gets one or more of read-only, hidden and system, so that each of these is
    // met when the file is read.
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
    ASSERT_EQ(Patch().result, PatchResult::Patched);

    EXPECT_EQ(EntriesOf(test::ReadFile(archive_)), (std::map<std::string, std::string>{
                                                       {"config.cpp", "new config"},
                                                       {"data\\extra\\added.sqf", "added"},
                                                       {"data\\tank.paa", "new tank"},
                                                       {"keep.txt", "kept as it was"},
                                                   }));
    // Afterwards each source file's attributes are FILE_ATTRIBUTE_ARCHIVE alone.
    for (const auto& source : sources)
        EXPECT_EQ(AttributesOf(source_ + "\\" + source.file), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE))
            << source.file;
    // No messages are shown along the way.
    EXPECT_TRUE(display_.messages.empty());
    EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
}

// The chosen folder with the separators it may end in: its property files
// give the properties and are not stored; one in a sub-folder is an entry.
TEST_F(PatchTest, PropertyFilesAreFoundWhateverSeparatorsTheFolderEndsIn)
{
    // A $PBOPREFIX$ one level down is an ordinary file, and every case expects it stored as
    // data\\$PBOPREFIX$.
    test::WriteFile(source_ + "\\data\\$PBOPREFIX$", "stored as an entry");
    // The folder is given with no separator, one backslash, two backslashes or one slash, and each
    // case uses another property file form: $PBOPREFIX$, $PBOPREFIX$.txt with a "prefix=" line,
    // PBO.JSON in upper case, and pboprefix.txt.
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
        // A fresh archive for each case, since the previous case patched it.
        test::WriteFile(archive_, kOldArchive);
        test::WriteFile(source_ + "\\" + c.file, c.text);

        ASSERT_EQ(PatchPbo(archive_, c.folder, display_, host_, PatchOptions{}).result, PatchResult::Patched);

        const std::string bytes = test::ReadFile(archive_);
        EXPECT_EQ(bytes.substr(0, c.extension.size()), c.extension);
        std::set<std::string> names;
        for (const auto& [name, data] : EntriesOf(bytes))
            names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"config.cpp", "data\\$PBOPREFIX$", "data\\extra\\added.sqf",
                                                "data\\tank.paa", "keep.txt"}));
        EXPECT_EQ(NamesIn(addons_), (std::set<std::string>{"tanks", "tanks.pbo", "tanks.pbo.bak"}));
        // The case's property file is removed, so the next case finds only its own.
        fs::remove(source_ + "\\" + c.file);
    }
}
#endif

}  // namespace
}  // namespace tarnwell
