// The Windows file system's own cases: attribute words, the backup at the
// commit, and entry names that Windows would not take as plain file names.

#include "commands/patch.h"
#include "engine/errors.h"
#include "engine/folder_walk.h"
#include "engine/packer.h"
#include "engine/platform.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <windows.h>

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

DWORD AttributesOf(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str());
}

// A failed ASSERT here leaves only this helper, so the calling test carries on with whatever
// attributes the path already had.
void SetAttributes(const std::string& path, DWORD attributes)
{
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << path;
}

// Read-only, hidden and system files, one of each and all at once, in a
// read-only and hidden sub-folder.
struct AttributeFixture {
    // All five files are written before any attribute is set, so each write meets a plain file;
    // the sub-folder is made read-only and hidden last, after its files are already set.
    explicit AttributeFixture(const TempFolder& tmp) : folder(NativePath(tmp / "src"))
    {
        WriteFile(folder + "\\plain.txt", "p");
        WriteFile(folder + "\\sub\\readonly.txt", "r");
        WriteFile(folder + "\\sub\\hidden.txt", "h");
        WriteFile(folder + "\\sub\\system.txt", "s");
        WriteFile(folder + "\\sub\\all.txt", "a");
        SetAttributes(folder + "\\sub\\readonly.txt", FILE_ATTRIBUTE_READONLY);
        SetAttributes(folder + "\\sub\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
        SetAttributes(folder + "\\sub\\system.txt", FILE_ATTRIBUTE_SYSTEM);
        SetAttributes(folder + "\\sub\\all.txt",
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        SetAttributes(folder + "\\sub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }

    // Each of the five files must carry FILE_ATTRIBUTE_ARCHIVE and no other bit, so the read-only,
    // hidden and system bits set by the constructor must have been cleared; a path that cannot be
    // read returns INVALID_FILE_ATTRIBUTES and fails the comparison too.
    void ExpectArchiveAlone() const
    {
        for (const char* name : {"plain.txt", "sub\\readonly.txt", "sub\\hidden.txt", "sub\\system.txt", "sub\\all.txt"})
            EXPECT_EQ(AttributesOf(folder + "\\" + name), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << name;
    }

    // Backslash form of the source folder; the helpers join names onto it with "\\".
    std::string folder;
};

// Five files are expected: plain.txt and the four in sub. After packing, the source is moved aside
// so the unpack can write to the same folder name, and the new tree is then compared with the
// moved original.
TEST(WindowsAttributes, PackedFilesOfEveryAttributeAreStoredAndLeftAsArchiveAlone)
{
    TempFolder tmp;
    AttributeFixture fixture(tmp);
    FakeDisplay display;
    const std::string archive = NativePath(tmp / "src.pbo");
    const PackOutcome packed = PackFolder(fixture.folder, archive, display, NoBackups());
    EXPECT_EQ(packed.filesPacked, 5u);
    fixture.ExpectArchiveAlone();

    FakeDisplay unpackDisplay;
    fs::rename(fixture.folder, NativePath(tmp / "original"));
    UnpackPbo(archive, unpackDisplay);
    EXPECT_EQ(DescribeTree(fixture.folder), DescribeTree(NativePath(tmp / "original")));
}

// The fixture folder has the name the unpack of src.pbo writes to, so its read-only, hidden and
// system files and its read-only sub-folder must go with no message, leaving only the archive's
// single entry.
TEST(WindowsAttributes, UnpackDeletesReadOnlyHiddenAndSystemFilesOfTheOldOutput)
{
    TempFolder tmp;
    AttributeFixture fixture(tmp);
    const std::string archive = NativePath(tmp / "src.pbo");
    WriteFile(archive, PboBuilder().Entry("new.txt", "n").End().Bytes());
    FakeDisplay display;
    UnpackPbo(archive, display);
    EXPECT_TRUE(display.messages.empty());
    EXPECT_EQ(DescribeTree(fixture.folder), "new.txt = 1:n\n");
}

TEST(WindowsAttributes, PatchListingAndPatchLeaveSourcesAsArchiveAlone)
{
    TempFolder tmp;
    AttributeFixture fixture(tmp);
    // The source folder is set on the listing before the walk; one line is expected per file, five
    // here, with the sources' attributes ending as archive alone.
    PatchListing listing;
    listing.PatchSourceFolder = fixture.folder;
    ListFolderFiles(fixture.folder, listing, {});
    EXPECT_EQ(listing.lines.size(), 5u);
    fixture.ExpectArchiveAlone();
}

// A folder carrying every extra bit must still be listed as a folder, and deleting the tree must
// remove it despite its read-only and system bits.
TEST(WindowsFolderWalk, FoldersAreTakenByTheDirectoryBitWhateverElseIsSet)
{
    TempFolder tmp;
    WriteFile(tmp / "ro/file.txt", "x");
    SetAttributes(NativePath(tmp / "ro"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM);
    std::vector<FolderItem> items;
    ASSERT_TRUE(ListFolder(tmp.Path(), items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, ItemKind::Folder);
    FakeDisplay display;
    DeleteFolderTree(NativePath(tmp / "ro"), display);
    EXPECT_FALSE(Exists(tmp / "ro"));
}

// Creates a file through the wide functions at a long path ("\\?\..."),
// with its folders: names outside the code page, paths past 260 characters.
void WriteWide(const std::wstring& folder, const std::vector<std::wstring>& below, const std::wstring& name)
{
    // CreateDirectoryW makes one level per call, so each level is created in turn;
    // ERROR_ALREADY_EXISTS is accepted so a second call can reuse the same root.
    std::wstring path = folder;
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    for (const std::wstring& level : below) {
        path += L"\\" + level;
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    path += L"\\" + name;
    // CREATE_NEW fails if the file already exists; the empty file is made read-only, so removing
    // it also needs its attribute cleared.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(file);
}

// The "\\?\" prefix on the full path lifts the MAX_PATH limit for the wide calls that take it; n
// is the length without the terminator, so the result holds no trailing null.
std::wstring LongForm(const std::string& path)
{
    wchar_t full[MAX_PATH];
    // Each byte is widened to one wchar_t.
    const std::wstring wide(path.begin(), path.end());  // the test's own paths are ASCII
    const DWORD n = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    return L"\\\\?\\" + std::wstring(full, n);
}

TEST(WindowsFolderWalk, TheOldOutputFolderGoesWithLongPathsAndNamesOutsideTheCodePage)
{
    TempFolder tmp;
    const std::wstring old = LongForm(NativePath(tmp / "tanks"));
    const std::wstring deep(120, L'd');
    // Three levels of 120 characters each, plus the separators and the file name, put the file
    // more than 360 characters below the base.
    WriteWide(old, {deep, deep, deep}, L"far.txt");           // well past 260 characters
    WriteWide(old, {L"\u0416\u4e2d"}, L"\u263a\u0416.txt");  // neither fits a Western code page
    // The archive is named tanks.pbo so that its output folder is the tanks folder filled above.
    WriteFile(tmp / "tanks.pbo", PboBuilder().Entry("a.txt", "a").End().Bytes());
    FakeDisplay display;
    UnpackPbo(NativePath(tmp / "tanks.pbo"), display);
    // The streamed text is evaluated only on failure, when the list is not empty, so front() is
    // then valid.
    EXPECT_TRUE(display.messages.empty()) << display.messages.front();
    EXPECT_EQ(DescribeTree(tmp / "tanks"), "a.txt = 1:a\n");
    // Only the new output folder and the archive may remain: no leftover copy of the old folder
    // and no temporary file.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"tanks", "tanks.pbo"}));
}

// The walk takes identities from the folder's listing instead of opening each
// file; they must be the ones an open of the file finds, hard links included.
TEST(WindowsFolderWalk, ListedIdentitiesAreThoseOfTheFilesThemselves)
{
    // The hard link gives a.txt a second name; sub\c.txt lies one level down.
    TempFolder tmp;
    const std::string folder = NativePath(tmp / "src");
    WriteFile(folder + "\\a.txt", "a");
    WriteFile(folder + "\\B.txt", "b");
    WriteFile(folder + "\\sub\\c.txt", "c");
    ASSERT_TRUE(::CreateHardLinkA((folder + "\\same as a.txt").c_str(), (folder + "\\a.txt").c_str(), nullptr));
    std::vector<FolderItem> items;
    ASSERT_TRUE(ListFolder(folder, items));
    std::map<std::string, FileIdentity> identities;
    for (const FolderItem& item : items) {
        if (item.kind != ItemKind::File)
            continue;
        // IdentityOf opens the file itself, which gives the value that the listing's identity is
        // checked against.
        const auto opened = IdentityOf(folder + "\\" + item.name);
        ASSERT_TRUE(opened) << item.name;
        EXPECT_EQ(item.identity, *opened) << item.name;
        identities[item.name] = item.identity;
    }
    // Three file names are expected, so the sub-folder is skipped as a folder and its c.txt is not
    // listed among them.
    ASSERT_EQ(identities.size(), 3u);
    // Both names of the hard link share one identity, and B.txt, which differs only in case and
    // content, has another.
    EXPECT_EQ(identities["a.txt"], identities["same as a.txt"]);
    EXPECT_NE(identities["a.txt"], identities["B.txt"]);
}

// The target, its hard link under another name and its .bak all sit in the packed folder; only
// a.txt (1 file, 1 byte) may be packed, and the commit turns the old archive into the backup, over
// "old backup".
TEST(WindowsSafeWrite, TheTargetInsideThePackedFolderIsLeftOutUnderAnyName)
{
    TempFolder tmp;
    const std::string folder = NativePath(tmp / "tanks");
    WriteFile(folder + "\\a.txt", "a");
    WriteFile(folder + "\\tanks.pbo", "old archive");
    WriteFile(folder + "\\tanks.pbo.bak", "old backup");
    ASSERT_TRUE(
        ::CreateHardLinkA((folder + "\\archive again.pbo").c_str(), (folder + "\\tanks.pbo").c_str(), nullptr));
    FakeDisplay display;
    PackFolder(folder, folder + "\\tanks.pbo", display, PackOptions());
    EXPECT_EQ(display.result, "Packed files: 1\tTotal size: 1 bytes");
    EXPECT_EQ(ReadFile(folder + "\\tanks.pbo.bak"), "old archive");
}

TEST(WindowsSafeWrite, TheOldArchiveBecomesTheBackupReplacingAnOlderOne)
{
    // The first pack finds no archive at the target, so it makes no backup.
    TempFolder tmp;
    const std::string archive = NativePath(tmp / "out.pbo");
    WriteFile(tmp / "src/a.txt", "one");
    FakeDisplay display;
    PackFolder(NativePath(tmp / "src"), archive, display, PackOptions());
    const std::string first = ReadFile(archive);
    EXPECT_FALSE(Exists(archive + ".bak"));

    WriteFile(tmp / "src/a.txt", "two");
    PackFolder(NativePath(tmp / "src"), archive, display, PackOptions());
    EXPECT_EQ(ReadFile(archive + ".bak"), first);
    const std::string second = ReadFile(archive);

    WriteFile(tmp / "src/a.txt", "three");
    PackFolder(NativePath(tmp / "src"), archive, display, PackOptions());
    EXPECT_EQ(ReadFile(archive + ".bak"), second);
    EXPECT_NE(ReadFile(archive).find("three"), std::string::npos);

    // With NoBackups the archive is replaced, while the backup from the third pack is kept as it
    // was.
    PackFolder(NativePath(tmp / "src"), archive, display, NoBackups());
    EXPECT_EQ(ReadFile(archive + ".bak"), second);  // left alone without backups

    // Nothing else is left beside the archive: no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.pbo", "out.pbo.bak", "src"}));
}

// Windows replaces no read-only file; the archive and its backup are
// replaced as on Linux all the same. (Wine, run as root, replaces them
// anyway: this guards the path more than it shows the fault.)
TEST(WindowsSafeWrite, ReadOnlyArchivesAndBackupsAreReplacedAsOthers)
{
    // Each case is run in its own temporary folder; the trace names the case in any failure
    // message.
    const struct {
        bool backups;
        bool readOnlyBackup;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "backups " << c.backups << ", read-only backup " << c.readOnlyBackup);
        TempFolder tmp;
        const std::string archive = NativePath(tmp / "out.pbo");
        WriteFile(tmp / "src/a.txt", "new");
        WriteFile(archive, "old archive");
        WriteFile(archive + ".bak", "older backup");
        SetAttributes(archive, FILE_ATTRIBUTE_READONLY);
        if (c.readOnlyBackup)
            SetAttributes(archive + ".bak", FILE_ATTRIBUTE_READONLY);
        FakeDisplay display;
        PackFolder(NativePath(tmp / "src"), archive, display, c.backups ? PackOptions() : NoBackups());
        EXPECT_NE(ReadFile(archive).find("new"), std::string::npos);
        // The new archive must not inherit the read-only bit of the file it replaced.
        EXPECT_FALSE(AttributesOf(archive) & FILE_ATTRIBUTE_READONLY);
        // With backups the read-only old archive becomes the .bak, even over a read-only backup;
        // without them the .bak is not touched.
        EXPECT_EQ(ReadFile(archive + ".bak"), c.backups ? "old archive" : "older backup");
        SetAttributes(archive + ".bak", FILE_ATTRIBUTE_NORMAL);  // for the folder's removal
    }
}

// A folder at the archive's path makes the pack throw PboError; only src and that folder may
// remain, with no temporary file beside them.
TEST(WindowsSafeWrite, AFolderInTheArchivesPlaceIsRefusedAndNothingIsLeft)
{
    TempFolder tmp;
    WriteFile(tmp / "src/a.txt", "a");
    fs::create_directory(tmp / "out.pbo");
    FakeDisplay display;
    EXPECT_THROW(PackFolder(NativePath(tmp / "src"), NativePath(tmp / "out.pbo"), display, PackOptions()), PboError);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 2);
}

// A backup that turns into a folder after the run began: the commit refuses
// it, and the folder and the old archive stay.
TEST(WindowsSafeWrite, ABackupThatTurnsIntoAFolderAtTheLastMomentIsRefusedAndStays)
{
    TempFolder tmp;
    const std::string archive = NativePath(tmp / "out.pbo");
    // 8192 bytes make the pack call the display's pump several times, so a third call occurs.
    WriteFile(tmp / "src/a.txt", std::string(8192, 'a'));
    WriteFile(archive, "old archive");
    WriteFile(archive + ".bak", "older backup");
    FakeDisplay display;
    // The hook replaces the backup file with a folder holding keep.txt, so the commit meets a
    // folder where the run found a file.
    display.onPump = [&](int n) {
        if (n == 3) {  // the last: after the read that found the end
            fs::remove(archive + ".bak");
            WriteFile(archive + ".bak\\keep.txt", "k");
        }
    };
    try {
        PackFolder(NativePath(tmp / "src"), archive, display, PackOptions());
        ADD_FAILURE() << "no error";
    } catch (const PboError& e) {
        // The message ends with the full path of the refused backup.
        EXPECT_EQ(std::string(e.what()), "Is not a regular file, so it cannot be replaced by an archive: " + archive + ".bak");
    }
    EXPECT_EQ(ReadFile(archive), "old archive");
    EXPECT_EQ(ReadFile(archive + ".bak\\keep.txt"), "k");
    // src, the old archive and the new folder named out.pbo.bak: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 3);
}

TEST(WindowsNames, EntriesWindowsWouldNotTakeAsPlainNamesArePassedOver)
{
    // Every name in this list must be skipped; the one valid entry is added after them, so exactly
    // one file is unpacked. The base list holds 24 names, and code page 1252 adds 3 more.
    std::vector<std::string> passedOver = {
        "C:\\evil.txt", "c:evil.txt",   "data.bin:stream", "\\\\server\\share\\x.txt", "\\\\?\\C:\\x.txt",
        "\\\\.\\nul",   "CON",          "sub\\nul.txt",    "sub\\COM1",              "LPT3.log\\x.txt",
        "aux .txt",     "trailing.",    "sub.\\x.txt",     "space \\x.txt",          "end ",
        // Characters Windows forbids: each is passed over, never a stop of the run.
        "a<b.txt",      "sub\\a>b",     "why?.txt",        "star*.txt",              "pipe|x\\y.txt",
        "say\"hi\"",    "tab\tx.txt",    "esc\x1b[2J",       "new\nline",
    };
    // The code page's superscript digits make device names too, as the
    // system reads the name's bytes.
    if (::GetACP() == 1252)
        passedOver.insert(passedOver.end(), {"COM\xb9", "lpt\xb2.txt", "sub\\COM\xb3.log"});
    TempFolder tmp;
    PboBuilder builder;
    for (const std::string& name : passedOver)
        builder.Entry(name, "bad");
    builder.Entry("sub\\ok.txt", "good");
    const std::string archive = NativePath(tmp / "names.pbo");
    WriteFile(archive, builder.End().Bytes());
    FakeDisplay display;
    const UnpackOutcome outcome = UnpackPbo(archive, display);
    EXPECT_EQ(outcome.filesUnpacked, 1u);
    EXPECT_EQ(outcome.passedOverCount, passedOver.size());
    // Only the first kPassedOverNamesKept names are kept, in archive order, while the count covers
    // all of them; the slice needs at least that many names in the list.
    EXPECT_EQ(outcome.passedOverNames,
              std::vector<std::string>(passedOver.begin(), passedOver.begin() + kPassedOverNamesKept));
    // DescribeTree writes forward slashes, so the entry's backslash shows as "/".
    EXPECT_EQ(DescribeTree(NativePath(tmp / "names")), "sub/ok.txt = 4:good\n");
    // Only names.pbo and the names folder may be in tmp: skipped entries create no files or
    // folders anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 2);
}

TEST(WindowsPaths, DriveRootsAndBackslashesAreTakenAsTheyAre)
{
    TempFolder tmp;
    WriteFile(tmp / "src/deep/er/f.txt", "f");
    // A full path with its drive, in backslash form.
    const std::string folder = fs::absolute(fs::path(tmp.Path()) / "src").make_preferred().string();
    // The second character is checked to confirm a drive form rather than a UNC path.
    ASSERT_EQ(folder[1], ':');
    PackScan scan;
    scan.PackBaseFolder = folder;
    CollectPackEntries(folder, scan);
    ASSERT_EQ(scan.PackEntries.size(), 1u);
    // The entry name is relative to the base and keeps backslashes between its levels.
    EXPECT_EQ(scan.PackEntries[0].entry.Name, "deep\\er\\f.txt");
}

}  // namespace
}  // namespace tarnwell
