// The desktop shortcut written through the shell's link object and read back
// through it: target, arguments and working folder.

#include "app/settings_key.h"
#include "app/win32/windows_shortcut.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tarnwell {
namespace {

using test::Exists;
using test::NativePath;
using test::TempFolder;
using test::WriteFile;

// ReadLink fills these from the shell link: the raw target path, the arguments and the working
// folder.
struct LinkContents {
    std::string target;
    std::string arguments;
    std::string workingFolder;
};

// Reads a link back through the shell's own link object.
std::optional<LinkContents> ReadLink(const std::string& file)
{
    // CoCreateInstance fails on a thread where COM is not initialised, and ReadLink then gives
    // nullopt. contents stays empty whenever any step fails, and each interface obtained is
    // released on every path.
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    IPersistFile* persist = nullptr;
    std::optional<LinkContents> contents;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        const std::wstring wide(file.begin(), file.end());  // the tests' paths are plain ASCII
        if (SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
            char target[MAX_PATH] = {};
            char arguments[MAX_PATH] = {};
            char folder[MAX_PATH] = {};
            // SLGP_RAWPATH gives the target as stored, without expanding environment strings. Each
            // buffer holds MAX_PATH characters.
            link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
            link->GetArguments(arguments, MAX_PATH);
            link->GetWorkingDirectory(folder, MAX_PATH);
            // The getters' results are not checked; a getter that fails leaves its
            // zero-initialised buffer as an empty text.
            contents = LinkContents{target, arguments, folder};
        }
        persist->Release();
    }
    link->Release();
    return contents;
}

class ShortcutTest : public ::testing::Test {
protected:
    // Members are built in declaration order: com_ first and destroyed last, then tmp_, whose path
    // folder_ takes in native form with backslashes.
    ShortcutTest() : folder_(NativePath(tmp_.Path()))
    {
        target_ = folder_ + "\\Program Files\\Tarnwell Tool\\tarnwell.exe";
        // The target must exist as a file, at a path with blanks; WriteFile also creates "Program
        // Files\\Tarnwell Tool" on the way.
        WriteFile(target_, "MZ");
    }

    ComApartment com_;
    TempFolder tmp_;
    std::string folder_;
    std::string target_;
};

TEST_F(ShortcutTest, LinkStartsTheTargetInItsFolder)
{
    const std::string link = folder_ + "\\Tarnwell.lnk";
    CreateShortcut(link, "", target_);
    const auto contents = ReadLink(link);
    ASSERT_TRUE(contents);
    // The path with blanks goes in unchanged, without quotation marks.
    EXPECT_EQ(contents->target, target_);
    EXPECT_EQ(contents->arguments, "");
    // The working folder is the target's folder, kept with its trailing backslash.
    EXPECT_EQ(contents->workingFolder, folder_ + "\\Program Files\\Tarnwell Tool\\");
}

TEST_F(ShortcutTest, WritingAgainReplacesTheLink)
{
    const std::string link = folder_ + "\\Tarnwell.lnk";
    CreateShortcut(link, "--first", target_);
    CreateShortcut(link, "", target_);
    const auto contents = ReadLink(link);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->arguments, "");
    // The target lies in a subfolder, so the only regular file at the top is the link itself. A
    // count of 1 shows that the second write left no extra file beside the link.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(ShortcutTest, ASaveThatFailsIsNotReported)
{
    // The link's folder does not exist, so the save cannot succeed. CreateShortcut must neither
    // throw nor create the file.
    const std::string link = folder_ + "\\no such folder\\Tarnwell.lnk";
    EXPECT_NO_THROW(CreateShortcut(link, "", target_));
    EXPECT_FALSE(Exists(link));
}

TEST_F(ShortcutTest, WithoutComTheLinkObjectIsAnErrorAndNothingIsWritten)
{
    const std::string link = folder_ + "\\Tarnwell.lnk";
    std::string error;
    // On the new thread COM was never initialised, so CreateShortcut throws TarnwellError there.
    // join() completes before error is read.
    std::thread([&] {  // a thread that never initialised COM
        try {
            CreateShortcut(link, "", target_);
        } catch (const TarnwellError& e) {
            error = e.what();
        }
    }).join();
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Exists(link));
}

// The working folder is the path up to and including its last backslash. "C:tarnwell.exe" gives
// "C:", and a bare name gives "".
TEST(WindowsShortcut, WorkingFolderIsTheTargetsFolder)
{
    const struct {
        const char* target;
        const char* folder;
    } cases[] = {
        {"C:\\Games\\OFP\\tarnwell.exe", "C:\\Games\\OFP\\"},
        {"C:\\tarnwell.exe", "C:\\"},
        {"C:tarnwell.exe", "C:"},
        {"\\\\server\\share\\tarnwell.exe", "\\\\server\\share\\"},
        {"tarnwell.exe", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkingFolderOf(c.target), c.folder) << c.target;
}

// The same per-test key scheme as the registry tests; GetDesktopFolder is pointed at this key
// instead of the shell's own.
class DesktopFolderTest : public ::testing::Test {
protected:
    DesktopFolderTest()
        : key_("Software\\Tarnwell tests\\" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(GetCurrentProcessId()))
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    }
    ~DesktopFolderTest() override { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

    void SetDesktop(DWORD type, const std::string& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // Unlike SetRaw, the result of the write is not checked here.
        RegSetValueExA(key, "Desktop", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }

    std::string key_;
};

TEST_F(DesktopFolderTest, ReadsTheShellsTextValue)
{
    // With no key, and with a text of zero bytes, GetDesktopFolder gives ""; REG_EXPAND_SZ comes
    // back unexpanded.
    EXPECT_EQ(GetDesktopFolder(key_), "");  // no key
    SetDesktop(REG_SZ, "");
    EXPECT_EQ(GetDesktopFolder(key_), "");  // no data
    SetDesktop(REG_SZ, std::string("C:\\Users\\u\\Desktop\0", 20));
    EXPECT_EQ(GetDesktopFolder(key_), "C:\\Users\\u\\Desktop");
    SetDesktop(REG_EXPAND_SZ, std::string("%USERPROFILE%\\Desktop\0", 22));
    EXPECT_EQ(GetDesktopFolder(key_), "%USERPROFILE%\\Desktop");
    SetDesktop(REG_DWORD, std::string(4, '\1'));
    // If no exception comes, ADD_FAILURE marks the test as failed and it goes on.
    try {
        GetDesktopFolder(key_);
        ADD_FAILURE() << "a number was taken as the desktop folder";
    } catch (const SettingsError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Desktop'");
    }
}

// This test uses the real user's desktop and is skipped when the desktop folder is empty or not a
// directory.
TEST(WindowsShortcut, ButtonPutsALinkToThisProgramOnTheDesktop)
{
    const ComApartment com;
    const std::string desktop = GetDesktopFolder();
    if (desktop.empty() || !std::filesystem::is_directory(desktop))
        GTEST_SKIP() << "this user has no desktop folder";
    const std::string link = CreateDesktopShortcut();
    ASSERT_EQ(link, desktop + "\\Tarnwell.lnk");
    const auto contents = ReadLink(link);
    // The link is removed before the ASSERT_TRUE that could return early, so a failed check leaves
    // nothing on the user's desktop.
    std::filesystem::remove(link);
    ASSERT_TRUE(contents);
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // The expected target is this test program's own file, as GetModuleFileNameA gives it.
    EXPECT_EQ(contents->target, program);
    EXPECT_EQ(contents->arguments, "");
    EXPECT_EQ(contents->workingFolder, WorkingFolderOf(program));
}

}  // namespace
}  // namespace tarnwell
