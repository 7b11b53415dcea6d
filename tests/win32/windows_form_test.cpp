// The Windows window itself, created for real and driven through its
// controls: clicks by BM_CLICK, the track bar and the tabs by the messages
// they send, Esc, closes and drops posted as the system posts them, and the
// dialogs scripted behind the desktop interface. Each test has a settings key
// of its own below HKEY_CURRENT_USER.

#include "app/win32/registry_settings.h"
#include "app/win32/windows_desktop.h"
#include "app/win32/windows_form.h"
#include "app/win32/windows_shell.h"
#include "controls/win32/windows_grlink.h"
#include "engine/cancel.h"
#include "tests/support/scripted_form.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using test::Exists;
using test::NativePath;
using test::ReadFile;
using test::ScriptedFormDesktop;
using test::TempFolder;
using test::WriteFile;

std::string TextOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

RECT PlaceIn(HWND window)
{
    RECT area;
    GetWindowRect(window, &area);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// What the screen shows of a rectangle of a window's client area.
std::vector<std::uint32_t> Pixels(HWND window, const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

// Acts once, from a timer that fires while a run pumps messages, when the
// status line of the tab starts with the given text.
struct PhaseTrigger {
    HWND status = nullptr;
    std::string phase;
    std::function<void()> act;
    bool fired = false;
};
PhaseTrigger* trigger = nullptr;

void CALLBACK WatchPhase(HWND, UINT, UINT_PTR, DWORD)
{
    if (!trigger || trigger->fired || !TForm1::Shown(trigger->status))
        return;
    if (TextOf(trigger->status).rfind(trigger->phase, 0) == 0) {
        trigger->fired = true;
        trigger->act();
    }
}

class WindowsFormTest : public ::testing::Test {
protected:
    WindowsFormTest()
        : keyPath_("SOFTWARE\\Tarnwell tests\\" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                   std::to_string(GetCurrentProcessId())),
          settings_(keyPath_)
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
        CancelFlag.store(0);
        static const bool initialised = [] {
            INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                          ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                              ICC_STANDARD_CLASSES};
            return InitCommonControlsEx(&controls) != FALSE;
        }();
        (void)initialised;
        Open();
    }
    ~WindowsFormTest() override
    {
        trigger = nullptr;
        KillTimer(nullptr, timer_);
        form_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
    }

    // The window as the program starts it: built, created, shown.
    void Open()
    {
        form_ = std::make_unique<TForm1>(desktop, settings_);
        form_->quitOnDestroy = false;
        form_->Create();
        form_->Logic().FormCreate();
        form_->Show(SW_SHOWNOACTIVATE);
        Pump();
    }
    // Closes the window as the user does; true when it is gone.
    bool Close()
    {
        SendMessageA(form_->Handle(), WM_CLOSE, 0, 0);
        Pump();
        return form_->Destroyed();
    }

    void Pump() { form_->ProcessMessages(); }
    HWND Get(const char* name) const { return form_->Component(name); }
    std::string Text(const char* name) const { return TextOf(Get(name)); }
    bool Enabled(const char* name) const { return IsWindowEnabled(Get(name)) != FALSE; }
    bool Shown(const char* name) const { return TForm1::Shown(Get(name)); }
    bool Checked(const char* name) const { return SendMessageA(Get(name), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    int Progress(const char* name) const { return static_cast<int>(SendMessageA(Get(name), PBM_GETPOS, 0, 0)); }
    int ProgressMax(const char* name) const
    {
        return static_cast<int>(SendMessageA(Get(name), PBM_GETRANGE, FALSE, 0));
    }
    std::vector<std::string> ListItems() const
    {
        std::vector<std::string> items;
        const auto count = SendMessageA(Get("ListBox1"), LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char item[512] = {};
            SendMessageA(Get("ListBox1"), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
            items.emplace_back(item);
        }
        return items;
    }

    void Click(const char* name) { SendMessageA(Get(name), BM_CLICK, 0, 0); }
    // A drop as the shell makes it: the files' list in global memory, in
    // the system's code page or, as Explorer gives it, in UTF-16.
    template <typename Text>
    void Drop(const std::vector<Text>& paths)
    {
        using Char = typename Text::value_type;
        Text list;
        for (const Text& path : paths)
            list += path + Char(0);
        list += Char(0);
        const std::size_t bytes = list.size() * sizeof(Char);
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
        auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
        files->pFiles = sizeof(DROPFILES);
        files->fWide = sizeof(Char) == 2;
        std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), bytes);
        GlobalUnlock(memory);
        PostMessageA(form_->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        Pump();
    }
    // A key pressed and let go on the control that has the focus, with
    // Shift held or not.
    void PressKey(WPARAM key, bool shift = false)
    {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        HWND to = GetFocus() ? GetFocus() : form_->Handle();
        PostMessageA(to, WM_KEYDOWN, key, 1);
        PostMessageA(to, WM_KEYUP, key, 0xC0000001);
        Pump();
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    }
    // The layout name of the control that has the focus.
    std::string FocusName() const
    {
        for (const std::string& name : form_->ComponentNames())
            if (form_->Component(name) && form_->Component(name) == GetFocus())
                return name;
        return "?";
    }
    // A tab chosen as a click on it does: the control tells the window.
    void SelectTab(int index)
    {
        HWND tabs = Get("PageControl1");
        SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
        NMHDR header{tabs, 0, static_cast<UINT>(TCN_SELCHANGE)};
        SendMessageA(form_->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }
    // The thumb moved by the user: the bar tells its parent.
    void MoveTrackBar(int position)
    {
        SendMessageA(Get("TrackBar1"), TBM_SETPOS, TRUE, position);
        SendMessageA(GetParent(Get("TrackBar1")), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                     reinterpret_cast<LPARAM>(Get("TrackBar1")));
    }
    // Esc as the keyboard posts it to the control that has the focus.
    void PostEscape(HWND to) { PostMessageA(to, WM_KEYDOWN, VK_ESCAPE, 1); }

    // Runs act once when the status line starts with phase during the next
    // run; the timer fires while the run pumps messages.
    void During(const char* status, const std::string& phase, std::function<void()> act)
    {
        trigger_ = PhaseTrigger{Get(status), phase, std::move(act), false};
        trigger = &trigger_;
    }
    bool Fired() const { return trigger_.fired; }

    std::optional<DWORD> StoredNumber(const char* name) const
    {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegGetValueA(HKEY_CURRENT_USER, keyPath_.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    std::string Path(const std::string& relative) const { return NativePath(temp / relative); }
    // A folder of many files, long enough to run for a while.
    void MakeBigFolder(const std::string& name, int files = 200)
    {
        for (int i = 0; i < files; ++i)
            WriteFile(temp / (name + "/data/f" + std::to_string(i) + ".bin"), std::string(65536, char('a' + i % 26)));
        WriteFile(temp / (name + "/config.cpp"), "class CfgPatches {};");
    }
    // Packs a folder through the Pack button.
    void PackThroughTheWindow(const std::string& folder, const std::string& archive)
    {
        SelectTab(1);
        desktop.folderAnswers.push_back(Path(folder));
        desktop.fileAnswers.push_back(Path(archive));
        Click("Button1");
    }

    TempFolder temp;
    ScriptedFormDesktop desktop;
    std::unique_ptr<TForm1> form_;

private:
    std::string keyPath_;
    RegistrySettingsBackend settings_;
    PhaseTrigger trigger_;
    UINT_PTR timer_ = SetTimer(nullptr, 0, 1, WatchPhase);
};

TEST_F(WindowsFormTest, WindowAndLayout)
{
    HWND window = form_->Handle();
    EXPECT_EQ(TextOf(window), "Tarnwell v0.9 beta");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 487);
    EXPECT_EQ(client.bottom, 499);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 249);
    EXPECT_EQ(origin.y, 127);
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    LOGFONTA face{};
    GetObjectA(form_->Font(), sizeof face, &face);
    EXPECT_STREQ(face.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(face.lfHeight, -11);

    // 63 components, every visual one a window of its own.
    EXPECT_EQ(form_->ComponentNames().size(), 64u);
    for (const std::string& name : form_->ComponentNames()) {
        const bool nonVisual = name == "XPManifest1" || name == "OpenDialog1" || name == "SaveDialog1";
        EXPECT_EQ(form_->Component(name) == nullptr, nonVisual) << name;
    }

    struct Place {
        const char* name;
        int left, top, width, height;
        const char* text;
        const char* hint;
    };
    const Place places[] = {
        {"Edit1", 16, 56, 361, 21, "", "Selected folder"},
        {"Button4", 392, 54, 75, 25, "Select folder", "Select directory with new files"},
        {"Edit2", 16, 88, 361, 21, "", "File for patching"},
        {"Button5", 392, 86, 75, 25, "Select pbo", "Select pbo for patching"},
        {"Button6", 392, 118, 75, 25, "Patch pbo", "Patch it!"},
        {"ListBox1", 16, 120, 361, 135, "", "List of files in selected folder"},
        {"ProgressBar2", 8, 272, 457, 17, "", ""},
        {"Button8", 184, 320, 75, 25, "Cancel", "Cancel patching"},
        {"Button1", 16, 24, 75, 25, "Pack", "Pack folder to pbo file"},
        {"Button2", 96, 24, 75, 25, "Unpack", "Unpack pbo file"},
        {"ProgressBar1", 8, 272, 457, 17, "", ""},
        {"Button3", 184, 320, 75, 25, "Cancel", "Cancel"},
        {"CheckBox1", 16, 40, 161, 17, "Enable alpha blending effects", "Enable alpha blending effects"},
        {"TrackBar1", 16, 64, 449, 20, "", ""},
        {"SpeedButton1", 16, 104, 38, 38, "", "Create Shortcut"},
        {"CheckBox2", 16, 160, 233, 17, "Offer to create packed file in Addons folder",
         "Offer to create packed file in Addons folder"},
        {"Edit3", 16, 200, 369, 21, "", "Addons folder"},
        {"Button7", 392, 198, 75, 25, "Change", "Change path to addon folder"},
        {"CheckBox3", 16, 232, 97, 17, "Create backups", "Create backups if file exists"},
        {"CheckBox4", 16, 256, 177, 17, "Unpack config.bin as config.cpp",
         "Write binarized configs (config.bin, mission.sqm, *.rvmat) as text when unpacking"},
        {"Panel1", 0, 403, 487, 96, "", ""},
        {"PageControl1", 0, 0, 487, 403, "", ""},
        {"GroupBox6", 64, 112, 241, 97, "Built with", ""},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        const RECT area = PlaceIn(Get(p.name));
        EXPECT_EQ(area.left, p.left);
        EXPECT_EQ(area.top, p.top);
        // Check boxes grow where the system draws their face wider.
        if (std::string(p.name).rfind("CheckBox", 0) == 0)
            EXPECT_GE(area.right - area.left, p.width);
        else
            EXPECT_EQ(area.right - area.left, p.width);
        EXPECT_EQ(area.bottom - area.top, p.height);
        EXPECT_EQ(Text(p.name), p.text);
        EXPECT_EQ(form_->Hint(p.name), p.hint);
    }
    EXPECT_EQ(SendMessageA(form_->ToolTips(), TTM_GETTOOLCOUNT, 0, 0), 17);
    EXPECT_EQ(Text("Label19"), "modify & press patch button");
    EXPECT_EQ(Text("Label1"), "Tarnwell v0.9 beta");

    // Initial states: the patch tab shown; placeholders hidden; the settings
    // as on a first start.
    EXPECT_TRUE(IsWindowVisible(Get("TabSheet1")));
    EXPECT_FALSE(IsWindowVisible(Get("TabSheet3")));
    for (const char* hidden : {"Label14", "Label15", "StatusString1", "StatusString2", "ResultString1",
                               "ResultString2", "Label16"})
        EXPECT_FALSE(Shown(hidden)) << hidden;
    EXPECT_FALSE(Checked("CheckBox1"));
    EXPECT_FALSE(Enabled("TrackBar1"));
    EXPECT_EQ(SendMessageA(Get("TrackBar1"), TBM_GETPOS, 0, 0), 255);
    EXPECT_EQ(SendMessageA(Get("TrackBar1"), TBM_GETRANGEMIN, 0, 0), 102);
    EXPECT_FALSE(Enabled("Edit3"));
    EXPECT_FALSE(Enabled("Button7"));
    EXPECT_TRUE(Checked("CheckBox3"));
    EXPECT_FALSE(Checked("CheckBox4"));
    EXPECT_EQ(StoredNumber("BLENDVALUE"), 255u);
    EXPECT_EQ(StoredNumber("CONFIGTEXT"), 0u);
    SelectTab(2);
    EXPECT_TRUE(IsWindowVisible(Get("CheckBox1")));
    EXPECT_FALSE(IsWindowVisible(Get("TabSheet1")));
}

TEST_F(WindowsFormTest, TransparencyAndARestartThatKeepsTheSettings)
{
    SelectTab(2);
    Click("CheckBox1");
    HWND window = form_->Handle();
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYERED);
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    EXPECT_TRUE(flags & LWA_ALPHA);
    EXPECT_TRUE(Shown("Label16"));
    EXPECT_EQ(Text("Label16"), "100 %");
    MoveTrackBar(102);
    GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
    EXPECT_EQ(alpha, 102);
    EXPECT_EQ(Text("Label16"), "40 %");
    Click("CheckBox1");
    EXPECT_FALSE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_FALSE(Shown("Label16"));
    Click("CheckBox1");
    MoveTrackBar(180);
    Click("CheckBox3");
    EXPECT_FALSE(Checked("CheckBox3"));
    Click("CheckBox4");
    EXPECT_TRUE(Checked("CheckBox4"));

    ASSERT_TRUE(Close());
    EXPECT_EQ(StoredNumber("BLEND"), 1u);
    EXPECT_EQ(StoredNumber("BLENDVALUE"), 180u);
    EXPECT_EQ(StoredNumber("BACKUPS"), 0u);
    EXPECT_EQ(StoredNumber("COPYTOADDONS"), 0u);
    EXPECT_EQ(StoredNumber("CONFIGTEXT"), 1u);

    Open();
    window = form_->Handle();
    EXPECT_TRUE(Checked("CheckBox1"));
    EXPECT_TRUE(Enabled("TrackBar1"));
    EXPECT_EQ(SendMessageA(Get("TrackBar1"), TBM_GETPOS, 0, 0), 180);
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYERED);
    GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
    EXPECT_EQ(alpha, 180);
    EXPECT_EQ(Text("Label16"), "71 %");
    EXPECT_FALSE(Checked("CheckBox3"));
    EXPECT_TRUE(Checked("CheckBox4"));
}

TEST_F(WindowsFormTest, AddonsFolderOfferThroughTheWindow)
{
    SelectTab(2);
    desktop.folderAnswers.push_back(std::nullopt);
    Click("CheckBox2");
    EXPECT_EQ(desktop.messages, std::vector<std::string>{"You must select correct addons folder."});
    EXPECT_FALSE(Checked("CheckBox2"));
    EXPECT_FALSE(Enabled("Button7"));
    desktop.folderAnswers.push_back(Path("Addons"));
    Click("CheckBox2");
    EXPECT_TRUE(Checked("CheckBox2"));
    EXPECT_TRUE(Enabled("Button7"));
    EXPECT_TRUE(Enabled("Edit3"));
    EXPECT_EQ(Text("Edit3"), Path("Addons"));

    // Packing now offers the addons folder.
    WriteFile(temp / "tanks/config.cpp", "x");
    PackThroughTheWindow("tanks", "Addons.pbo");
    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_EQ(desktop.fileDialogs[0].request.folder, Path("Addons"));
}

TEST_F(WindowsFormTest, PackUnpackAndPatch)
{
    WriteFile(temp / "tanks/config.cpp", "class CfgPatches {};");
    WriteFile(temp / "tanks/data/tank.paa", "old tank");
    PackThroughTheWindow("tanks", "tanks");  // the ".pbo" added
    ASSERT_TRUE(Exists(temp / "tanks.pbo"));
    const auto& save = desktop.fileDialogs.at(0);
    EXPECT_EQ(save.dialog, "SaveDialog1");
    EXPECT_EQ(save.request.name, "tanks.pbo");
    EXPECT_EQ(save.request.folder, NativePath(temp.Path()));
    EXPECT_EQ(save.request.filter, "PBO files (*.pbo)");
    EXPECT_EQ(save.request.defaultExtension, "pbo");
    EXPECT_FALSE(save.request.askOverwrite);
    EXPECT_TRUE(Shown("ResultString1"));
    EXPECT_EQ(Text("ResultString1").rfind("Packed files: 2", 0), 0u);
    EXPECT_FALSE(Shown("StatusString1"));
    EXPECT_GT(Progress("ProgressBar1"), 0);
    EXPECT_LE(Progress("ProgressBar1"), ProgressMax("ProgressBar1"));
    EXPECT_TRUE(Enabled("Button1"));

    // Unpack into the sources' folder: asked, and answered Cancel.
    WriteFile(temp / "tanks/notes.txt", "mine");
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    Click("Button2");
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_TRUE(Exists(temp / "tanks/notes.txt"));
    std::filesystem::remove_all(Path("tanks"));
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    Click("Button2");
    EXPECT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(ReadFile(temp / "tanks/data/tank.paa"), "old tank");
    EXPECT_EQ(Text("ResultString1").rfind("Unpacked files: 2", 0), 0u);

    // Patch: choose the folder, the archive, and patch.
    SelectTab(0);
    WriteFile(temp / "new/data/tank.paa", "new tank");
    desktop.folderAnswers.push_back(Path("new"));
    Click("Button4");
    EXPECT_EQ(Text("Edit1"), Path("new"));
    EXPECT_EQ(ListItems(), std::vector<std::string>{"data\\tank.paa"});
    EXPECT_TRUE(Shown("Label14"));
    EXPECT_EQ(Text("Label14"), "Files: 1");
    EXPECT_EQ(Text("Label15"), "Size: 8 b");
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    Click("Button5");
    EXPECT_EQ(Text("Edit2"), Path("tanks.pbo"));
    EXPECT_EQ(desktop.fileDialogs.back().request.folder, NativePath(temp.Path()));
    Click("Button6");
    EXPECT_TRUE(Shown("ResultString2"));
    EXPECT_EQ(Text("ResultString2"), "Pbo successfully patched");
    EXPECT_TRUE(Exists(temp / "tanks.pbo.bak"));
    std::filesystem::remove_all(Path("tanks"));
    SelectTab(1);
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    Click("Button2");
    EXPECT_EQ(ReadFile(temp / "tanks/data/tank.paa"), "new tank");
    EXPECT_EQ(ReadFile(temp / "tanks/config.cpp"), "class CfgPatches {};");
    // A new choice hides the last result.
    SelectTab(0);
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    Click("Button5");
    EXPECT_FALSE(Shown("ResultString2"));
    EXPECT_TRUE(desktop.applicationErrors.empty());
}

TEST_F(WindowsFormTest, Refusals)
{
    SelectTab(1);
    desktop.folderAnswers.push_back(std::string("C:\\"));
    Click("Button1");
    SelectTab(0);
    desktop.folderAnswers.push_back(std::string("C:\\"));
    Click("Button4");
    Click("Button6");
    WriteFile(temp / "new/a.txt", "a");
    desktop.folderAnswers.push_back(Path("new"));
    Click("Button4");
    Click("Button6");
    EXPECT_EQ(desktop.errorBoxes,
              (std::vector<std::string>{"You can't pack root directory!", "You can't select root directory!",
                                        "Nothing to patch!", "You must select file for patching!"}));
    EXPECT_TRUE(desktop.fileDialogs.empty());

    // An archive that is none: the box names it; no line claims anything.
    SelectTab(1);
    WriteFile(temp / "broken.pbo", "no archive here, only some text of sufficient length");
    desktop.fileAnswers.push_back(Path("broken.pbo"));
    Click("Button2");
    ASSERT_EQ(desktop.applicationErrors.size(), 1u);
    EXPECT_NE(desktop.applicationErrors[0].find(Path("broken.pbo")), std::string::npos);
    EXPECT_FALSE(Shown("StatusString1"));
    EXPECT_FALSE(Shown("ResultString1"));
    EXPECT_TRUE(Enabled("Button1"));
    EXPECT_TRUE(Enabled("Button2"));
}

TEST_F(WindowsFormTest, CancelAndEscInEachPhase)
{
    MakeBigFolder("big");
    PackThroughTheWindow("big", "big.pbo");
    ASSERT_TRUE(Exists(temp / "big.pbo"));
    const std::string archiveBytes = ReadFile(temp / "big.pbo");
    WriteFile(temp / "new/config.cpp", "class CfgPatches { new };");
    for (int i = 0; i < 60; ++i)
        WriteFile(temp / ("new/data/g" + std::to_string(i) + ".bin"), std::string(65536, 'n'));
    // Many small files: the patch's listing of the folder lasts over a few
    // of the window's pumps.
    for (int i = 0; i < 400; ++i)
        WriteFile(temp / ("new/small/s" + std::to_string(i) + ".txt"), "s");
    SelectTab(0);
    desktop.folderAnswers.push_back(Path("new"));
    Click("Button4");
    desktop.fileAnswers.push_back(Path("big.pbo"));
    Click("Button5");

    enum class Run { Pack, Unpack, Patch };
    enum class Press { Cancel, Esc };
    struct Case {
        const char* name;
        Run run;
        const char* phase;
        Press press;
        int tabDuringRun;  // the tab the user switches to before pressing
        const char* result;
    };
    const Case cases[] = {
        {"pack, Cancel", Run::Pack, "Packing ", Press::Cancel, 1, "Packing canceled"},
        {"pack, Esc on Settings", Run::Pack, "Packing ", Press::Esc, 2, "Packing canceled"},
        {"unpack, Cancel", Run::Unpack, "Unpacking ", Press::Cancel, 1, "Unpacking canceled"},
        {"unpack, Esc on About", Run::Unpack, "Unpacking ", Press::Esc, 3, "Unpacking canceled"},
        {"patch, listing phase, Esc", Run::Patch, "Preparing...", Press::Esc, 0, "Patching canceled"},
        {"patch, write phase, Cancel", Run::Patch, "Packing ", Press::Cancel, 0, "Patching canceled"},
        {"patch, write phase, Esc on Pack/Unpack", Run::Patch, "Packing ", Press::Esc, 1, "Patching canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool patch = c.run == Run::Patch;
        During(patch ? "StatusString2" : "StatusString1", c.phase, [&] {
            SelectTab(c.tabDuringRun);
            if (c.press == Press::Cancel)
                PostMessageA(Get(patch ? "Button8" : "Button3"), BM_CLICK, 0, 0);
            else
                PostEscape(GetFocus() ? GetFocus() : form_->Handle());
        });
        if (c.run == Run::Pack) {
            PackThroughTheWindow("big", "big2.pbo");
        } else if (c.run == Run::Unpack) {
            SelectTab(1);
            std::filesystem::remove_all(Path("big"));
            desktop.fileAnswers.push_back(Path("big.pbo"));
            Click("Button2");
        } else {
            SelectTab(0);
            Click("Button6");
        }
        EXPECT_TRUE(Fired());
        EXPECT_EQ(Text(patch ? "ResultString2" : "ResultString1"), c.result);
        EXPECT_FALSE(Exists(temp / "big2.pbo"));
        if (c.run == Run::Unpack) {
            EXPECT_FALSE(Exists(temp / "big"));  // a cancelled unpack leaves no folder
        }
        EXPECT_EQ(ReadFile(temp / "big.pbo"), archiveBytes);
        for (const char* button : {"Button1", "Button2", "Button4", "Button5", "Button6"})
            EXPECT_TRUE(Enabled(button)) << button;
    }
    EXPECT_TRUE(desktop.applicationErrors.empty());
}

TEST_F(WindowsFormTest, ButtonsOfBothTabsWaitForARunAndACloseCancelsIt)
{
    MakeBigFolder("big");
    bool disabled = false;
    During("StatusString1", "Packing ", [&] {
        disabled = !Enabled("Button1") && !Enabled("Button2") && !Enabled("Button4") && !Enabled("Button5") &&
                   !Enabled("Button6") && Enabled("Button3") && Enabled("Button8");
        SelectTab(2);
        Click("CheckBox3");  // the Settings tab stays usable
        PostMessageA(form_->Handle(), WM_CLOSE, 0, 0);
    });
    PackThroughTheWindow("big", "big.pbo");
    EXPECT_TRUE(Fired());
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(form_->Destroyed());  // still there while the run ends
    EXPECT_EQ(StoredNumber("BACKUPS"), 0u);  // saved at the close
    EXPECT_EQ(Text("ResultString1"), "Packing canceled");
    EXPECT_FALSE(Exists(temp / "big.pbo"));
    Pump();
    EXPECT_TRUE(form_->Destroyed());
}

TEST_F(WindowsFormTest, DropsAndStartPaths)
{
    WriteFile(temp / "tanks/config.cpp", "x");
    PackThroughTheWindow("tanks", "tanks.pbo");
    const auto drop = [&](const std::vector<std::string>& paths) { Drop(paths); };
    SelectTab(0);
    drop({Path("tanks")});
    EXPECT_EQ(Text("Edit1"), Path("tanks"));
    EXPECT_EQ(ListItems(), std::vector<std::string>{"config.cpp"});
    drop({Path("tanks.pbo")});
    EXPECT_EQ(Text("Edit2"), Path("tanks.pbo"));
    drop({Path("tanks"), Path("tanks.pbo")});  // two at once: refused
    SelectTab(2);
    drop({Path("tanks.pbo")});  // not on the Settings tab
    SelectTab(1);
    std::filesystem::remove_all(Path("tanks"));
    drop({Path("tanks.pbo")});
    EXPECT_TRUE(Exists(temp / "tanks/config.cpp"));
    EXPECT_TRUE(desktop.fileDialogs.size() == 1u);  // the first pack's only

    // tarnwell.exe PATH...: chosen on the patch tab; the rest named.
    SelectTab(3);
    WriteFile(temp / "new/b.txt", "b");
    form_->PostStartPaths({Path("missing"), Path("new"), Path("tanks.pbo")});
    Pump();
    EXPECT_TRUE(IsWindowVisible(Get("TabSheet1")));
    EXPECT_EQ(Text("Edit1"), Path("new"));
    EXPECT_EQ(Text("Edit2"), Path("tanks.pbo"));
    EXPECT_EQ(desktop.applicationErrors, std::vector<std::string>{"No such file or folder: " + Path("missing") + "."});
}

// Names with letters beyond ASCII, as a German user's folders have them: by
// drop (Explorer's UTF-16 and the system's code page), by the start paths
// that "Open with" gives, and by the pickers; the paths stay in the system's
// code page, as the engine uses them, from the field to the archive.
TEST_F(WindowsFormTest, NonAsciiNamesInDropsStartPathsAndPickers)
{
    const std::wstring folderName = L"Mein \u00d6rdner \u00e4";
    const std::wstring sourceName = L"panzer \u00fc";
    const std::wstring archiveName = L"kampf \u00f6.pbo";
    if (!AnsiText(folderName + sourceName + archiveName))
        GTEST_SKIP() << "the system's code page has no umlauts";
    const std::string folder = *AnsiText(folderName);
    const std::string source = folder + "/" + *AnsiText(sourceName);
    const std::string archive = folder + "/" + *AnsiText(archiveName);
    const auto wide = [&](const std::string& relative) { return WideText(Path(relative)); };
    WriteFile(temp / (source + "/config.cpp"), "class CfgPatches {};");
    const std::string sleeve = *AnsiText(L"\u00e4rmel.paa");
    WriteFile(temp / (source + "/data/" + sleeve), "sleeve");

    // The folder dropped from Explorer on the patch tab: listed.
    SelectTab(0);
    Drop(std::vector<std::wstring>{wide(source)});
    EXPECT_EQ(Text("Edit1"), Path(source));
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"config.cpp", "data\\" + sleeve}));
    EXPECT_EQ(Text("Label14"), "Files: 2");

    // Packed through the pickers, then the archive dropped on Pack/Unpack
    // (in the code page, as older programs drop) and unpacked beside it.
    PackThroughTheWindow(source, archive);
    ASSERT_TRUE(Exists(Path(archive)));
    Drop(std::vector<std::string>{Path(archive)});
    EXPECT_EQ(ReadFile(temp / (folder + "/" + *AnsiText(L"kampf \u00f6") + "/data/" + sleeve)), "sleeve");

    // tarnwell.exe "...\panzer ü" "...\kampf ö.pbo", as the system hands over
    // its command line.
    SelectTab(3);
    SendMessageA(Get("Edit1"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    form_->PostStartPaths(std::vector<std::wstring>{wide(source), wide(archive)});
    Pump();
    EXPECT_EQ(Text("Edit1"), Path(source));
    EXPECT_EQ(Text("Edit2"), Path(archive));
    Click("Button6");
    EXPECT_EQ(Text("ResultString2"), "Pbo successfully patched");
    EXPECT_TRUE(desktop.applicationErrors.empty());
    EXPECT_TRUE(desktop.errorBoxes.empty());
}

// A name with letters outside the system's code page: the engine's narrow
// paths cannot hold it. The shell's short (8.3) name stands in for it where
// the file system keeps one; without one, a box names the path.
TEST_F(WindowsFormTest, NamesOutsideTheCodePageTakeTheirShortNameOrAreNamed)
{
    const std::wstring outside = L"\u0416\u0443\u043a \u4e2d";  // Cyrillic and Chinese
    ASSERT_FALSE(AnsiText(outside)) << "this test wants a code page without these letters";
    const std::wstring folder = WideText(Path("")) + outside;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\config.cpp";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);

    SelectTab(0);
    const std::optional<std::string> shortForm = AnsiPathOf(folder);
    Drop(std::vector<std::wstring>{folder});
    if (shortForm) {
        EXPECT_NE(shortForm->find('~'), std::string::npos) << *shortForm;
        EXPECT_EQ(Text("Edit1"), *shortForm);
        EXPECT_EQ(ListItems(), std::vector<std::string>{"config.cpp"});
        EXPECT_TRUE(desktop.applicationErrors.empty());
    } else {
        ASSERT_EQ(desktop.applicationErrors.size(), 1u);
        EXPECT_EQ(Text("Edit1"), "");
    }

    // A name that no file has yet has no short name: the box names it, with
    // a question mark for each letter the code page lacks.
    desktop.applicationErrors.clear();
    SelectTab(3);
    form_->PostStartPaths(std::vector<std::wstring>{folder + L"\\new \u4e2d.pbo"});
    Pump();
    ASSERT_EQ(desktop.applicationErrors.size(), 1u);
    const std::string& box = desktop.applicationErrors[0];
    EXPECT_EQ(box.rfind("A name with letters outside the system's code page, which Tarnwell cannot use: ", 0), 0u)
        << box;
    EXPECT_NE(box.find("new ?.pbo"), std::string::npos) << box;
}

// The shell's paths in the code page: as they are where they fit, by their
// short names where a name does not, and nothing without one.
TEST(AnsiPaths, FromTheShellsUtf16)
{
    TempFolder temp;
    const std::wstring base = WideText(NativePath(temp.Path()));
    EXPECT_EQ(AnsiPathOf(base + L"\\plain\\name.pbo"), NativePath(temp.Path()) + "\\plain\\name.pbo");
    EXPECT_EQ(AnsiPathOf(L""), std::string());
    EXPECT_FALSE(AnsiPathOf(base + L"\\missing \u4e2d\\x.pbo"));
    // No "best fit" stand-in: "\u0141" (L with stroke) would otherwise pass
    // as "L" and name another file.
    EXPECT_FALSE(AnsiText(L"\u0141odz"));
    const std::wstring odd = base + L"\\\u0141odz";
    ASSERT_TRUE(CreateDirectoryW(odd.c_str(), nullptr));
    const std::optional<std::string> shortForm = AnsiPathOf(odd + L"\\sub");
    if (shortForm) {
        EXPECT_EQ(shortForm->rfind(NativePath(temp.Path()) + "\\", 0), 0u);
        EXPECT_EQ(shortForm->substr(shortForm->size() - 4), "\\sub");
        EXPECT_NE(shortForm->find('~'), std::string::npos);
    }
}

// The keyboard alone: Tab and Shift+Tab go round the tab bar, the shown
// page's controls in reading order (passing over disabled ones) and the
// panel's link; Enter and Space press the focused button or open the focused
// link; the focus is drawn once Tab is used.
TEST_F(WindowsFormTest, TabMovesThroughThePageAndEnterOrSpacePressesAButton)
{
    struct Case {
        int tab;
        std::vector<std::string> order;  // after the tab bar
    };
    const Case cases[] = {
        {0, {"Edit1", "Button4", "Edit2", "Button5", "ListBox1", "Button6", "Button8", "Grlink2"}},
        {1, {"Button1", "Button2", "Button3", "Grlink2"}},
        // Edit3 and Button7 are disabled until the Addons offer is on, and
        // TrackBar1 until alpha blending is.
        {2, {"CheckBox1", "SpeedButton1", "CheckBox2", "CheckBox3", "CheckBox4", "Grlink2"}},
        {3, {"Grlink1", "Grlink4", "Grlink3", "Grlink2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        SelectTab(c.tab);
        SetFocus(Get("PageControl1"));
        std::vector<std::string> expected = c.order;
        expected.push_back("PageControl1");  // and round again
        std::vector<std::string> forwards;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            PressKey(VK_TAB);
            forwards.push_back(FocusName());
        }
        EXPECT_EQ(forwards, expected);
        std::vector<std::string> backwards;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            PressKey(VK_TAB, true);
            backwards.push_back(FocusName());
        }
        std::vector<std::string> reversed(c.order.rbegin(), c.order.rend());
        reversed.push_back("PageControl1");
        EXPECT_EQ(backwards, reversed);
    }
    const LRESULT cues = SendMessageA(form_->Handle(), WM_QUERYUISTATE, 0, 0);
    EXPECT_FALSE(cues & UISF_HIDEFOCUS);

    // The Addons offer switched on by Space on its check box: its field and
    // button become Tab stops.
    SelectTab(2);
    SetFocus(Get("CheckBox2"));
    desktop.folderAnswers.push_back(Path("Addons"));
    PressKey(VK_SPACE);
    EXPECT_TRUE(Checked("CheckBox2"));
    PressKey(VK_TAB);
    EXPECT_EQ(FocusName(), "Edit3");
    PressKey(VK_TAB);
    EXPECT_EQ(FocusName(), "Button7");

    // Enter on "Select folder", Space on "Select pbo": their dialogs come.
    WriteFile(temp / "new/a.txt", "a");
    SelectTab(0);
    SetFocus(Get("Button4"));
    desktop.folderAnswers.push_back(Path("new"));
    PressKey(VK_RETURN);
    EXPECT_EQ(Text("Edit1"), Path("new"));
    SetFocus(Get("Button5"));
    PressKey(VK_SPACE);
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
    // Enter on a field presses nothing.
    SetFocus(Get("Edit2"));
    PressKey(VK_RETURN);
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
    // Enter and Space on a link open it.
    SetFocus(Get("Grlink2"));
    PressKey(VK_RETURN);
    SelectTab(3);
    SetFocus(Get("Grlink4"));
    PressKey(VK_SPACE);
    EXPECT_EQ(desktop.openedUrls, (std::vector<std::string>{"mailto:?subject=Tarnwell", "mailto:?subject=Tarnwell"}));
    EXPECT_TRUE(desktop.errorBoxes.empty());
}

// Labels take the room their text takes as the label draws it, and a label
// that grows or shrinks leaves no trace of its old text on the screen.
TEST_F(WindowsFormTest, LabelsFitTheirTextAndRepaintWhenTheyGrow)
{
    // The result line's tab is drawn wide: the label is as wide as that.
    WriteFile(temp / "tanks/config.cpp", "x");
    PackThroughTheWindow("tanks", "tanks.pbo");
    const std::string result = Text("ResultString1");
    ASSERT_NE(result.find('\t'), std::string::npos) << result;
    HWND label = Get("ResultString1");
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, form_->Font());
    RECT drawn{0, 0, 0, 0};
    DrawTextA(dc, result.c_str(), -1, &drawn, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT);
    SIZE plain{};
    GetTextExtentPoint32A(dc, result.c_str(), static_cast<int>(result.size()), &plain);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_GT(drawn.right, plain.cx);
    EXPECT_EQ(PlaceIn(label).right - PlaceIn(label).left, drawn.right);

    // "Files:" and "Size:" after a folder of 5 files, then one of 240: the
    // screen shows what a full repaint draws.
    for (int i = 0; i < 5; ++i)
        WriteFile(temp / ("few/f" + std::to_string(i) + ".txt"), "x");
    for (int i = 0; i < 240; ++i)
        WriteFile(temp / ("many/f" + std::to_string(i) + ".txt"), std::string(1000 + i, 'x'));
    SelectTab(0);
    desktop.folderAnswers.push_back(Path("few"));
    Click("Button4");
    Pump();
    desktop.folderAnswers.push_back(Path("many"));
    Click("Button4");
    Pump();
    EXPECT_EQ(Text("Label14"), "Files: 240");
    HWND page = GetParent(Get("Label14"));
    RECT area = PlaceIn(Get("Label14"));
    area.right = 479;
    area.bottom = PlaceIn(Get("Label15")).bottom;
    const std::vector<std::uint32_t> shown = Pixels(page, area);
    RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(shown == Pixels(page, area)) << "the labels differ from a full repaint";
    // And back to the small one.
    desktop.folderAnswers.push_back(Path("few"));
    Click("Button4");
    Pump();
    const std::vector<std::uint32_t> shrunk = Pixels(page, area);
    RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(shrunk == Pixels(page, area)) << "the old text stays on the screen";

    // Sizes up to the largest: each label keeps right of the list and inside
    // the page's frame, and holds its whole text as it draws it (on two
    // lines where one is too narrow).
    for (const char* size : {"Size: 8 b", "Size: 419801455 b", "Size: 18446744073709551615 b"}) {
        SCOPED_TRACE(size);
        form_->SetText(Ctl::Label15, size);
        const RECT place = PlaceIn(Get("Label15"));
        EXPECT_LE(place.right, kPageTextRight);
        EXPECT_GE(place.left, PlaceIn(Get("ListBox1")).right);
        HDC labelDc = GetDC(Get("Label15"));
        HGDIOBJ oldFont = SelectObject(labelDc, form_->Font());
        RECT needed{0, 0, place.right - place.left, 0};
        DrawTextA(labelDc, size, -1, &needed, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL);
        SelectObject(labelDc, oldFont);
        ReleaseDC(Get("Label15"), labelDc);
        EXPECT_LE(needed.right, place.right - place.left);
        EXPECT_LE(needed.bottom, place.bottom - place.top);
    }
}

TEST_F(WindowsFormTest, LinksOpenTheirTargetAndCopyTheirCaption)
{
    HWND link = Get("Grlink4");
    EXPECT_EQ(GrlinkFontColor(link), kGrlinkColor);
    SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(GrlinkFontColor(link), kGrlinkActiveColor);
    SendMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(GrlinkFontColor(link), kGrlinkColor);
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{"mailto:?subject=Tarnwell"});
    // Released outside: nothing opens.
    SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(-50, 2));
    EXPECT_EQ(desktop.openedUrls.size(), 1u);
    // The URL as stored, or the caption when it is blank; nothing when both are.
    SetGrlinkUrl(link, " https://a.example/ ");
    EXPECT_EQ(GrlinkTarget(link), " https://a.example/ ");
    SetGrlinkUrl(link, " \t");
    EXPECT_EQ(GrlinkTarget(link), "write about it");
    SetWindowTextA(link, "  ");
    EXPECT_EQ(GrlinkTarget(link), "");

    GrlinkCopyItemClick(Get("Grlink2"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    const std::string copied = data ? static_cast<const char*>(GlobalLock(data)) : "";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(copied, "write about it");

    // The banner opens the read-me beside the program; the shortcut button
    // says when there is no desktop to put it on.
    SendMessageA(GetParent(Get("Image1")), WM_COMMAND, MAKEWPARAM(0, STN_CLICKED),
                 reinterpret_cast<LPARAM>(Get("Image1")));
    ASSERT_EQ(desktop.openedUrls.size(), 2u);
    EXPECT_NE(desktop.openedUrls[1].find("README.md"), std::string::npos);
    SelectTab(2);
    desktop.shortcutAnswer.reset();
    Click("SpeedButton1");
    EXPECT_EQ(desktop.shortcuts, 1);
    EXPECT_EQ(desktop.messages, std::vector<std::string>{kDesktopFolderUnknown});

    // An address the shell cannot open is named in a plain box.
    desktop.opensUrls = false;
    SendMessageA(Get("Grlink2"), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(Get("Grlink2"), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(desktop.messages.back(), "Could not open mailto:?subject=Tarnwell");
}

// The shell's answer is read: an address of a kind no program takes is
// refused (ShellExecuteA gives an error number up to 32).
TEST(WindowsDesktopShell, AnAddressNoProgramTakesIsRefused)
{
    WindowsDesktop shell;
    EXPECT_FALSE(shell.OpenUrl("tarnwell-no-such-scheme:nothing"));
}

}  // namespace
}  // namespace tarnwell
