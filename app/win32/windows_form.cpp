/*
 * Builds and runs the Windows main window from plain Win32 controls. Create registers the window
 * classes, makes the top-level window, the tab control, four page containers and the bottom panel,
 * and places each control at fixed pixel positions, recording it under its layout name. FormProc
 * routes the window's messages to OnMessage through the object pointer kept in GWLP_USERDATA, and
 * the pages forward their controls' notifications up to it. Clicks, track-bar moves, drops and
 * start paths reach FormLogic through logic_.RunHandler, and FormLogic reads and changes the
 * controls back through the Ctl accessors, which work only after Create. RunMessageLoop and
 * ProcessMessages both send keys through PreTranslateMessage first, which gives Esc, Tab and Enter
 * their dialog behaviour.
 */
#ifdef _WIN32

#include "app/win32/windows_form.h"

#include "app/about_texts.h"
#include "app/win32/windows_shell.h"
#include "controls/win32/windows_grlink.h"
#include "engine/version.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>

namespace tarnwell {

namespace {

// Messages of the window's own: a drop handled once the drop is over, and
// the start paths once the message loop runs.
constexpr UINT kRunDrop = WM_APP + 1;
constexpr UINT kRunStartPaths = WM_APP + 2;

// The tab pages and the bottom panel share this class, whose procedure is PageProc.
constexpr char kPageClassName[] = "TTabSheet";

// The read-me beside the program: the makers' "web page".
std::string ReadmeBesideProgram()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of zero means failure, and a length of MAX_PATH means the path was cut short;
    // either gives an empty result.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    std::string program(path, length);
    const std::size_t slash = program.find_last_of('\\');
    // The directory part keeps its trailing backslash, so a module path "C:\Tools\app.exe" gives
    // "C:\Tools\" followed by the read-me name; a path with no backslash gives the bare name.
    return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + about::kReadmeName;
}

bool HasClass(HWND window, const char* name)
{
    // Class names longer than the buffer are cut short; the comparison ignores case, so "Button"
    // as the system reports it matches "BUTTON".
    char found[64] = {};
    GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

// Tab pages and the bottom panel hand their controls' notifications and
// colour requests to the window, which handles them all in one place. The
// panel draws its raised bevel of one pixel.
LRESULT CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // The root ancestor is the main window, whose OnMessage handles these messages. Its reply,
        // such as a brush for a colour request, goes back to the control as the page's own.
        return SendMessageA(GetAncestor(page, GA_ROOT), message, wParam, lParam);
    case WM_PAINT:
        // GWLP_USERDATA is nonzero only for a raised container (see MakeContainer), so only the
        // bottom panel draws the bevel; tab pages paint through the default procedure.
        if (GetWindowLongPtrA(page, GWLP_USERDATA) != 0) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(page, &paint);
            RECT area;
            GetClientRect(page, &area);
            DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
            EndPaint(page, &paint);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(page, message, wParam, lParam);
}

void RegisterClasses()
{
    // The lambda runs once per process through the static's initialisation, so the classes are
    // registered a single time however many forms are created.
    static const bool registered = [] {
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSEXA form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = DefWindowProcA;  // replaced per window below
        form.hInstance = instance;
        form.hCursor = LoadCursor(nullptr, IDC_ARROW);
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = kFormClassName;
        form.hIcon = LoadIconA(instance, "MAINICON");
        RegisterClassExA(&form);
        WNDCLASSEXA page{};
        page.cbSize = sizeof page;
        page.lpfnWndProc = PageProc;
        page.hInstance = instance;
        page.hCursor = LoadCursor(nullptr, IDC_ARROW);
        page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        page.lpszClassName = kPageClassName;
        RegisterClassExA(&page);
        RegisterGrlinkClass();
        return true;
    }();
    (void)registered;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
// Buttons, fields, check boxes, the list and the track bar are Tab stops.
constexpr DWORD kStop = kChild | WS_TABSTOP;

// What Tab visits on each page after the tab bar, in reading order: by
// rows from the top, each row from the left; then the link of the panel
// below the pages.
const std::vector<std::string> kTabStops[] = {
    {"Edit1", "Button4", "Edit2", "Button5", "ListBox1", "Button6", "Button8", "Grlink2"},
    {"Button1", "Button2", "Button3", "Grlink2"},
    {"CheckBox1", "TrackBar1", "SpeedButton1", "CheckBox2", "Edit3", "Button7", "CheckBox3", "CheckBox4", "Grlink2"},
    {"Grlink1", "Grlink4", "Grlink3", "Grlink2"},
};

// Enter presses only push buttons. Check boxes and group boxes share the BUTTON class and are told
// apart by the type bits of the style.
bool IsPushButton(HWND window)
{
    if (!window || !HasClass(window, "BUTTON"))
        return false;
    const LONG_PTR type = GetWindowLongPtrA(window, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

TForm1::TForm1(FormDesktop& desktop, SettingsBackend& settings) : logic_(*this, desktop, settings)
{
    // Only the read-me path is set here; no window exists until Create runs.
    logic_.webPage = ReadmeBesideProgram();
}

TForm1::~TForm1()
{
    // The opener captures this form, so it is removed before the form is destroyed.
    SetGrlinkOpener(nullptr);
    if (window_) {
        // The pointer is cleared first, so the messages DestroyWindow sends get default handling
        // in FormProc instead of reaching a form that is being destroyed.
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (font_)
        DeleteObject(font_);
    if (banner_)
        DeleteObject(banner_);
    if (bigIcon_)
        DestroyIcon(bigIcon_);
    if (smallIcon_)
        DestroyIcon(smallIcon_);
}

HWND TForm1::Add(const std::string& name, HWND component)
{
    // Every name is listed in layout order, even when creation failed and the handle is null. Only
    // a real handle enters the lookup and gets the layout font, so font_ must exist before the
    // first Add.
    names_.push_back(name);
    if (component) {
        components_[name] = component;
        SendMessageA(component, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    return component;
}

HWND TForm1::Component(const std::string& name) const
{
    // An unknown name gives a null handle.
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : found->second;
}

std::string TForm1::Hint(const std::string& name) const
{
    const auto found = hints_.find(name);
    return found == hints_.end() ? std::string() : found->second;
}

bool TForm1::Shown(HWND component)
{
    // Reads only the control's own WS_VISIBLE style, so a control on a hidden page still counts as
    // shown, unlike with IsWindowVisible.
    return (GetWindowLongPtrA(component, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TForm1::SetHint(HWND component, const std::string& name, const char* hint)
{
    // The text is kept by name for Hint and registered as a tool of the tooltip window, which must
    // already exist. TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself.
    hints_[name] = hint;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(component);
    tool.lpszText = const_cast<char*>(hint);
    SendMessageA(toolTips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::FitLabel(HWND label)
{
    // Measured as the label draws: a tab in a result line is drawn wide.
    const std::string text = WindowTextOf(label);
    // Labels are created 1 pixel wide, and this measurement gives them their real size, so layout
    // code supplies only the top-left corner.
    SIZE size = TextSize(label, font_, text, kLabelDrawFlags);
    RECT before;
    GetWindowRect(label, &before);
    HWND parent = GetParent(label);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&before), 2);
    // "Files:" and "Size:" move left, up to the list, rather than run past
    // the page's frame; a text wider than all that room takes more lines,
    // broken as the label breaks them (SS_EDITCONTROL: between words, and
    // inside a word too wide for a line).
    LONG left = before.left;
    if (const auto movable = movableLabels_.find(label); movable != movableLabels_.end()) {
        // For Label14 and Label15, leftmost is 4 pixels right of the list's right edge: 16 + 361 +
        // 4 = 381.
        const int room = kPageTextRight - movable->second.leftmost;
        if (size.cx > room)
            size = TextSize(label, font_, text, kLabelDrawFlags | DT_WORDBREAK | DT_EDITCONTROL, room);
        // The label stays at its home left when its text ends before kPageTextRight from there;
        // otherwise it moves left just enough to end there, but never past leftmost. For example,
        // with home 384, if kPageTextRight minus the width is 380, then min(384, 380) = 380 and
        // max(380, 381) = 381.
        left = std::max<LONG>(std::min<LONG>(movable->second.left, kPageTextRight - size.cx),
                              movable->second.leftmost);
    }
    // A run sets its status line many times a second: the label is moved or
    // resized only when its place changes.
    const RECT after{left, before.top, left + size.cx, before.top + size.cy};
    if (EqualRect(&before, &after))
        return;
    SetWindowPos(label, nullptr, after.left, after.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The page does not clip its children: what it paints under the old and
    // the new rectangle goes first, the label over it after, now, so that no
    // part of the old text and no erased strip stays on the screen.
    if (IsWindowVisible(label)) {
        RECT both;
        UnionRect(&both, &before, &after);
        RedrawWindow(parent, &both, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

HWND TForm1::MakeLabel(HWND parent, const std::string& name, int left, int top, const std::string& text)
{
    // SS_NOPREFIX makes "&" show as itself, as in "modify & press patch button", instead of
    // underlining the next letter. The 1 x 13 size is replaced at once by FitLabel.
    HWND label = Add(name, CreateWindowExA(0, "STATIC", text.c_str(), kChild | SS_LEFT | SS_NOPREFIX, left, top,
                                           1, 13, parent, nullptr, GetModuleHandleA(nullptr), nullptr));
    FitLabel(label);
    return label;
}

HWND TForm1::MakeButton(HWND parent, const std::string& name, int left, int top, const char* caption,
                        const char* hint)
{
    // Every push button has the layout's 75 x 25 size and a hint.
    HWND button = Add(name, CreateWindowExA(0, "BUTTON", caption, kStop | BS_PUSHBUTTON, left, top, 75, 25, parent,
                                            nullptr, GetModuleHandleA(nullptr), nullptr));
    SetHint(button, name, hint);
    return button;
}

HWND TForm1::MakeEdit(HWND parent, const std::string& name, int left, int top, int width, const char* hint)
{
    // Fields are read-only, so their text changes only when the program sets it; ES_AUTOHSCROLL
    // lets a long path scroll instead of being cut at the field's width.
    HWND edit = Add(name, CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", kStop | ES_AUTOHSCROLL | ES_READONLY, left,
                                          top, width, 21, parent, nullptr, GetModuleHandleA(nullptr), nullptr));
    SetHint(edit, name, hint);
    return edit;
}

HWND TForm1::MakeCheckBox(HWND parent, const std::string& name, int left, int top, int width, const char* caption,
                          const char* hint)
{
    HWND box = Add(name, CreateWindowExA(0, "BUTTON", caption, kStop | BS_AUTOCHECKBOX, left, top, width, 17,
                                         parent, nullptr, GetModuleHandleA(nullptr), nullptr));
    // The layout's width holds the caption in MS Sans Serif itself; where the
    // system draws that face wider (Wine's stand-in), the box grows to the
    // right rather than cut its caption.
    const int needed = GetSystemMetrics(SM_CXMENUCHECK) + 8 + TextSize(box, font_, caption).cx;
    if (needed > width)
        SetWindowPos(box, nullptr, 0, 0, needed, 17, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetHint(box, name, hint);
    return box;
}

HWND TForm1::MakeGroupBox(HWND parent, const std::string& name, int left, int top, int width, int height,
                          const char* caption)
{
    // Group boxes are not Tab stops, and Create later moves them below the controls they frame.
    return Add(name, CreateWindowExA(0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, left, top, width,
                                     height, parent, nullptr, GetModuleHandleA(nullptr), nullptr));
}

HWND TForm1::MakeProgressBar(HWND parent, const std::string& name)
{
    HWND bar = Add(name, CreateWindowExA(0, PROGRESS_CLASSA, "", kChild, 8, 272, 457, 17, parent, nullptr,
                                         GetModuleHandleA(nullptr), nullptr));
    // The range starts as 0..100 and the bar empty; SetProgressMax sets a run's real range. Both
    // tabs' bars take the same place on their pages.
    SendMessageA(bar, PBM_SETRANGE32, 0, 100);
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    return bar;
}

HWND TForm1::MakeContainer(HWND parent, const std::string& name, int left, int top, int width, int height,
                           bool raised)
{
    // No WS_CLIPCHILDREN: the container's background goes under its group
    // box too, which draws only its frame and caption.
    HWND container = Add(name, CreateWindowExA(WS_EX_CONTROLPARENT, kPageClassName, "",
                                               WS_CHILD | WS_CLIPSIBLINGS | (raised ? WS_VISIBLE : 0),
                                               left, top, width, height, parent, nullptr, GetModuleHandleA(nullptr),
                                               nullptr));
    // This is the flag PageProc reads: 1 draws the bevel. A raised container also starts visible,
    // while tab pages start hidden until ShowPage reveals one.
    SetWindowLongPtrA(container, GWLP_USERDATA, raised ? 1 : 0);
    return container;
}

// Create must run before Show and before any Ctl accessor, since it fills controls_. Inside it the
// order matters: the font comes before any control that Add hands it to, window_ and toolTips_
// come before any SetHint, and the pages come before their contents.
void TForm1::Create()
{
    RegisterClasses();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // The layout's font: MS Sans Serif, 8 points at 96 pixels per inch.
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");

    // Single border, the system menu and minimise only; the client area
    // 487 x 499 at 249, 127.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT outer{0, 0, kFormClientWidth, kFormClientHeight};
    // The client rectangle grows into the outer one, so outer.left and outer.top become negative,
    // and adding them puts the client area exactly at kFormLeft, kFormTop.
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    window_ = CreateWindowExA(0, kFormClassName, kApplicationTitle, style, kFormLeft + outer.left,
                              kFormTop + outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                              nullptr, instance, nullptr);
    // The object pointer is stored before the procedure is swapped in, so FormProc finds it on the
    // very next message. Messages sent during CreateWindowExA went to the class's DefWindowProcA.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FormProc));
    bigIcon_ = static_cast<HICON>(LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    // A topmost popup owned by the window, so tips show above it and are destroyed with it.
    toolTips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                instance, nullptr);
    SendMessageA(toolTips_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    // Top level: the tab control above the panel, and the non-visual three.
    HWND tabs = Add("PageControl1",
                    CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                                    487, 403, window_, nullptr, instance, nullptr));
    BuildBottomPanel();
    // These are listed by name only, to keep the layout's order; they have no window and no entry
    // in the lookup.
    names_.push_back("XPManifest1");  // the manifest resource
    names_.push_back("OpenDialog1");  // the common file dialogs, shown through the desktop
    names_.push_back("SaveDialog1");

    const char* tabCaptions[4] = {"Tarnwell", "Pack/Unpack", "Settings", "About"};
    for (int i = 0; i < 4; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(tabCaptions[i]);
        SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    // Each page fills the tab control's display area.
    RECT display{0, 0, 487, 403};
    // With FALSE, the rectangle shrinks from the whole control to the display area below the tabs.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // Pages are 479 wide and centred in that area; for example, an area from 2 to 485 (483 wide)
    // gives 2 + (483 - 479) / 2 = 4.
    const int pageLeft = display.left + ((display.right - display.left) - 479) / 2;
    const int pageTop = display.top;
    const char* pageNames[4] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
    for (int i = 0; i < 4; ++i) {
        HWND page = MakeContainer(window_, pageNames[i], pageLeft, pageTop, 479, 375, false);
        // Each page is raised above the tab control, which covers the same area, so the page draws
        // over it.
        SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        pages_.push_back(page);
    }
    BuildPatchTab(pages_[0]);
    BuildPackUnpackTab(pages_[1]);
    BuildSettingsTab(pages_[2]);
    BuildAboutTab(pages_[3]);
    // Only the first page is shown, matching the tab control's first selection.
    ShowPage(0);
    // The group boxes lie under the controls they frame.
    for (const char* box : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox5", "GroupBox6"})
        SetWindowPos(Component(box), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // This is the lookup FormLogic reaches controls through, built once every named control
    // exists; a Ctl left out here gives a null handle in Control.
    controls_ = {
        {Ctl::Form1, window_},
        {Ctl::Edit1, Component("Edit1")},
        {Ctl::Button4, Component("Button4")},
        {Ctl::Edit2, Component("Edit2")},
        {Ctl::Button5, Component("Button5")},
        {Ctl::Button6, Component("Button6")},
        {Ctl::ListBox1, Component("ListBox1")},
        {Ctl::Label14, Component("Label14")},
        {Ctl::Label15, Component("Label15")},
        {Ctl::ProgressBar2, Component("ProgressBar2")},
        {Ctl::StatusString2, Component("StatusString2")},
        {Ctl::Button8, Component("Button8")},
        {Ctl::ResultString2, Component("ResultString2")},
        {Ctl::Button1, Component("Button1")},
        {Ctl::Button2, Component("Button2")},
        {Ctl::ProgressBar1, Component("ProgressBar1")},
        {Ctl::StatusString1, Component("StatusString1")},
        {Ctl::Button3, Component("Button3")},
        {Ctl::ResultString1, Component("ResultString1")},
        {Ctl::CheckBox1, Component("CheckBox1")},
        {Ctl::TrackBar1, Component("TrackBar1")},
        {Ctl::Label16, Component("Label16")},
        {Ctl::SpeedButton1, Component("SpeedButton1")},
        {Ctl::CheckBox2, Component("CheckBox2")},
        {Ctl::Edit3, Component("Edit3")},
        {Ctl::Button7, Component("Button7")},
        {Ctl::CheckBox3, Component("CheckBox3")},
        {Ctl::CheckBox4, Component("CheckBox4")},
        {Ctl::Label1, Component("Label1")},
    };
    // Dropped files then arrive as WM_DROPFILES and go to OnDropFiles.
    DragAcceptFiles(window_, TRUE);
    // A link click goes through RunHandler as the button clicks in OnCommand do, so opening a link
    // is handled the same way as any handler.
    SetGrlinkOpener([this](const std::string& target) { logic_.RunHandler([&] { logic_.OpenLink(target); }); });
}

void TForm1::BuildPatchTab(HWND page)
{
    MakeGroupBox(page, "GroupBox4", 0, 0, 479, 375, "Tarnwell");
    MakeLabel(page, "Label18", 16, 24, "Select folder with new or modified files, select pbo file which you want to");
    MakeLabel(page, "Label19", 16, 40, "modify & press patch button");
    MakeEdit(page, "Edit1", 16, 56, 361, "Selected folder");
    MakeButton(page, "Button4", 392, 54, "Select folder", "Select directory with new files");
    MakeEdit(page, "Edit2", 16, 88, 361, "File for patching");
    MakeButton(page, "Button5", 392, 86, "Select pbo", "Select pbo for patching");
    MakeButton(page, "Button6", 392, 118, "Patch pbo", "Patch it!");
    // LBS_NOSEL makes the list show names only. WS_HSCROLL, with the extent that AddListItems
    // sets, lets long names be scrolled into view.
    HWND list = Add("ListBox1", CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                                                kStop | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                                                16, 120, 361, 135, page, nullptr, GetModuleHandleA(nullptr), nullptr));
    SendMessageA(list, LB_SETITEMHEIGHT, 0, 13);
    SetHint(list, "ListBox1", "List of files in selected folder");
    // Label14 and Label15 start hidden. Each is registered as movable, with home 384 and leftmost
    // 381, for FitLabel.
    for (const auto& [name, top] : {std::pair{"Label14", 152}, std::pair{"Label15", 168}}) {
        HWND label = MakeLabel(page, name, 384, top, name);
        SetWindowLongPtrA(label, GWL_STYLE, GetWindowLongPtrA(label, GWL_STYLE) | SS_EDITCONTROL);
        ShowWindow(label, SW_HIDE);
        movableLabels_[label] = MovableLabel{384, 16 + 361 + 4};
    }
    MakeProgressBar(page, "ProgressBar2");
    // The status and result lines start hidden.
    ShowWindow(MakeLabel(page, "StatusString2", 8, 296, "StatusString2"), SW_HIDE);
    MakeButton(page, "Button8", 184, 320, "Cancel", "Cancel patching");
    ShowWindow(MakeLabel(page, "ResultString2", 8, 352, "ResultString2"), SW_HIDE);
}

void TForm1::BuildPackUnpackTab(HWND page)
{
    MakeGroupBox(page, "GroupBox2", 0, 0, 479, 375, "Pack/Unpack pbo files");
    MakeButton(page, "Button1", 16, 24, "Pack", "Pack folder to pbo file");
    MakeButton(page, "Button2", 96, 24, "Unpack", "Unpack pbo file");
    MakeProgressBar(page, "ProgressBar1");
    ShowWindow(MakeLabel(page, "StatusString1", 8, 296, "StatusString1"), SW_HIDE);
    MakeButton(page, "Button3", 184, 320, "Cancel", "Cancel");
    ShowWindow(MakeLabel(page, "ResultString1", 8, 352, "ResultString1"), SW_HIDE);
}

void TForm1::BuildSettingsTab(HWND page)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    MakeGroupBox(page, "GroupBox5", 0, 0, 479, 375, "Settings");
    MakeCheckBox(page, "CheckBox1", 16, 40, 161, "Enable alpha blending effects", "Enable alpha blending effects");
    HWND bar = Add("TrackBar1",
                   CreateWindowExA(0, TRACKBAR_CLASSA, "",
                                   kStop | TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS | TBS_FIXEDLENGTH, 16, 64, 449, 20,
                                   page, nullptr, instance, nullptr));
    // Positions read back through TrackPosition stay within kTrackBarMin..kTrackBarMax.
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, kTrackBarMin);
    SendMessageA(bar, TBM_SETRANGEMAX, FALSE, kTrackBarMax);
    // A tick every 5 positions; an arrow key moves by 1 and Page Up or Page Down by 2; the thumb
    // is fixed at 10.
    SendMessageA(bar, TBM_SETTICFREQ, 5, 0);
    SendMessageA(bar, TBM_SETLINESIZE, 0, 1);
    SendMessageA(bar, TBM_SETPAGESIZE, 0, 2);
    SendMessageA(bar, TBM_SETTHUMBLENGTH, 10, 0);
    // The bar starts at its maximum and disabled.
    SendMessageA(bar, TBM_SETPOS, TRUE, kTrackBarMax);
    EnableWindow(bar, FALSE);
    MakeLabel(page, "Label16", 224, 88, "Label16");
    HWND shortcut = Add("SpeedButton1", CreateWindowExA(0, "BUTTON", "", kStop | BS_PUSHBUTTON | BS_ICON | BS_FLAT,
                                                        16, 104, 38, 38, page, nullptr, instance, nullptr));
    // The icon is loaded with LR_SHARED, so the system owns it and it is not destroyed here,
    // unlike bigIcon_ and smallIcon_.
    SendMessageA(shortcut, BM_SETIMAGE, IMAGE_ICON,
                 reinterpret_cast<LPARAM>(LoadImageA(instance, "MAINICON", IMAGE_ICON, 32, 32, LR_SHARED)));
    SetHint(shortcut, "SpeedButton1", "Create Shortcut");
    MakeCheckBox(page, "CheckBox2", 16, 160, 233, "Offer to create packed file in Addons folder",
                 "Offer to create packed file in Addons folder");
    MakeLabel(page, "Label17", 16, 184, "Operation Flashpoint Addons folder:");
    // The Addons field and its Change button start disabled.
    EnableWindow(MakeEdit(page, "Edit3", 16, 200, 369, "Addons folder"), FALSE);
    EnableWindow(MakeButton(page, "Button7", 392, 198, "Change", "Change path to addon folder"), FALSE);
    // Create backups starts checked; the other check boxes start unchecked.
    SendMessageA(MakeCheckBox(page, "CheckBox3", 16, 232, 97, "Create backups", "Create backups if file exists"),
                 BM_SETCHECK, BST_CHECKED, 0);
    MakeCheckBox(page, "CheckBox4", 16, 256, 177, "Unpack config.bin as config.cpp",
                 "Write binarized configs (config.bin, mission.sqm, *.rvmat) as text when unpacking");
}

void TForm1::BuildAboutTab(HWND page)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    MakeGroupBox(page, "GroupBox3", 0, 0, 479, 375, "About");
    // The emblem: the program icon's 32-pixel picture, drawn with its mask.
    HWND emblem = Add("Image2", CreateWindowExA(0, "STATIC", "", kChild | SS_ICON | SS_REALSIZEIMAGE, 16, 24, 32, 32,
                                                page, nullptr, instance, nullptr));
    SendMessageA(emblem, STM_SETIMAGE, IMAGE_ICON,
                 reinterpret_cast<LPARAM>(LoadImageA(instance, "MAINICON", IMAGE_ICON, 32, 32, LR_SHARED)));
    MakeLabel(page, "Label1", 64, 24, "Tarnwell");
    MakeLabel(page, "Label2", 64, 40, about::kCreditLeadIn);
    Add("Grlink1", CreateGrlink(page, 144, 40, about::kTeamName, logic_.webPage, font_));
    MakeLabel(page, "Label5", 64, 56, about::kCreditLine);
    Add("Grlink4", CreateGrlink(page, 216, 56, about::kMailCaption, about::kMailUrl, font_));
    HWND tool = MakeLabel(page, "Label4", 64, 72, about::kToolkitName);
    RECT toolArea;
    GetWindowRect(tool, &toolArea);
    // The link stands after its label's text, at 86 or further.
    const int toolRight = 64 + static_cast<int>(toolArea.right - toolArea.left) + 4;
    Add("Grlink3", CreateGrlink(page, toolRight > 86 ? toolRight : 86, 72, about::kToolkitCaption, about::kToolkitUrl, font_));
    // The crew box, inside GroupBox3: its labels are the page's, placed at
    // the box's origin.
    constexpr int boxLeft = 64;
    constexpr int boxTop = 112;
    MakeGroupBox(page, "GroupBox6", boxLeft, boxTop, 241, 97, about::kCrewCaption);
    const char* names[4] = {"Label6", "Label7", "Label8", "Label9"};
    // The role labels are named out of numeric order: Label13 is the third row and Label12 the
    // fourth.
    const char* roles[4] = {"Label10", "Label11", "Label13", "Label12"};
    for (int row = 0; row < 4; ++row) {
        // Rows are 16 pixels apart, starting 24 below the box: tops 136, 152, 168 and 184.
        const int top = boxTop + 24 + 16 * row;
        MakeLabel(page, names[row], boxLeft + 8, top, about::kCrew[row].name);
        // The role is created at 0 and moved once its fitted width is known.
        HWND role = MakeLabel(page, roles[row], 0, top, about::kCrew[row].role);
        RECT area;
        // Roles are right-aligned; for example, a role 50 wide moves to 64 + 232 - 50 = 246.
        GetWindowRect(role, &area);
        // Right edges lined up at 232 inside the box.
        SetWindowPos(role, nullptr, boxLeft + 232 - (area.right - area.left), top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TForm1::BuildBottomPanel()
{
    // The panel sits directly under the 403-high tab control and fills the remaining 96 pixels of
    // the 499 client height.
    HWND panel = MakeContainer(window_, "Panel1", 0, 403, 487, 96, true);
    // GroupBox1 fills the panel inside its bevel; its controls are the
    // panel's, placed at the box's origin.
    MakeGroupBox(panel, "GroupBox1", 1, 1, 485, 94, "");
    MakeLabel(panel, "Label3", 1 + 8, 1 + 10, about::kCreditLine);
    Add("Grlink2", CreateGrlink(panel, 1 + 162, 1 + 10, about::kMailCaption, about::kMailUrl, font_));
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // SS_NOTIFY makes the banner send STN_CLICKED, which OnCommand turns into Image1Click.
    HWND image = Add("Image1", CreateWindowExA(0, "STATIC", "", kChild | SS_BITMAP | SS_NOTIFY, 1 + 8, 1 + 27, 468,
                                               60, panel, nullptr, instance, nullptr));
    // Sizes of 0 load the bitmap at its own size. The static control does not own it, so the
    // destructor deletes banner_.
    banner_ = static_cast<HBITMAP>(LoadImageA(instance, "BANNER", IMAGE_BITMAP, 0, 0, 0));
    SendMessageA(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_));
}

void TForm1::ShowPage(int index)
{
    // An index outside 0..3 hides every page.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        ShowWindow(pages_[i], static_cast<int>(i) == index ? SW_SHOW : SW_HIDE);
}

void TForm1::Show(int showCommand)
{
    ShowWindow(window_, showCommand);
    // The client area is painted at once instead of waiting for the queue.
    UpdateWindow(window_);
}

HWND TForm1::Control(Ctl control) const
{
    const auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second;
}

void TForm1::SetText(Ctl control, const std::string& text)
{
    HWND window = Control(control);
    SetWindowTextA(window, text.c_str());
    // Labels are refitted to their new text; other controls keep their size.
    if (HasClass(window, "STATIC"))
        FitLabel(window);
}

std::string TForm1::Text(Ctl control) const
{
    return WindowTextOf(Control(control));
}

void TForm1::SetVisible(Ctl control, bool visible)
{
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(Control(control), visible ? SW_SHOWNA : SW_HIDE);
}

void TForm1::SetEnabled(Ctl control, bool enabled)
{
    HWND window = Control(control);
    // A control that loses its focus as it is disabled hands it to the
    // window, which keeps the keyboard, and with it Esc, for the run.
    if (!enabled && GetFocus() == window)
        SetFocus(window_);
    EnableWindow(window, enabled);
}

void TForm1::SetChecked(Ctl box, bool checked)
{
    SendMessageA(Control(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TForm1::Checked(Ctl box) const
{
    return SendMessageA(Control(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int TForm1::TrackPosition() const
{
    return static_cast<int>(SendMessageA(Control(Ctl::TrackBar1), TBM_GETPOS, 0, 0));
}

void TForm1::SetTrackPosition(int position)
{
    SendMessageA(Control(Ctl::TrackBar1), TBM_SETPOS, TRUE, position);
    // The value is read back after any clamping to the range, so OnMessage runs TrackBar1Change
    // only for a position that differs from the one the program set.
    trackKnown_ = TrackPosition();
}

void TForm1::ClearList()
{
    SendMessageA(Control(Ctl::ListBox1), LB_RESETCONTENT, 0, 0);
}

void TForm1::AddListItems(const std::vector<std::string>& items)
{
    HWND list = Control(Ctl::ListBox1);
    // Redraw is off while the items go in, and LB_INITSTORAGE reserves room for all of them first.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_INITSTORAGE, items.size(), 0);
    // The extent starts from its current value, so adding items only ever widens it.
    LRESULT widest = SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0);
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, font_);
    for (const std::string& item : items) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        SIZE size{};
        GetTextExtentPoint32A(dc, item.c_str(), static_cast<int>(item.size()), &size);
        // Each item adds 8 pixels of margin; an item 300 wide raises the extent to 308 if it was
        // less.
        if (size.cx + 8 > widest)
            widest = size.cx + 8;
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

std::size_t TForm1::ListCount() const
{
    const LRESULT count = SendMessageA(Control(Ctl::ListBox1), LB_GETCOUNT, 0, 0);
    // A negative result (LB_ERR) reads as an empty list.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void TForm1::SetProgressMax(Ctl bar, int max)
{
    // A new range also puts the bar back at 0.
    SendMessageA(Control(bar), PBM_SETRANGE32, 0, max);
    SendMessageA(Control(bar), PBM_SETPOS, 0, 0);
}

void TForm1::SetProgress(Ctl bar, int position)
{
    SendMessageA(Control(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

Tab TForm1::ShownTab() const
{
    // The selection index is cast directly to Tab, so Tab's values must follow the order of the
    // captions in Create.
    return static_cast<Tab>(SendMessageA(Component("PageControl1"), TCM_GETCURSEL, 0, 0));
}

void TForm1::ShowTab(Tab tab)
{
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page is switched here instead of in OnMessage.
    SendMessageA(Component("PageControl1"), TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    ShowPage(static_cast<int>(tab));
}

void TForm1::ApplyTransparency(bool on, std::uint8_t level)
{
    const LONG_PTR extended = GetWindowLongPtrA(window_, GWL_EXSTYLE);
    if (on) {
        // WS_EX_LAYERED is added only when it is missing; a level of 255 draws fully opaque and 0
        // fully transparent.
        if (!(extended & WS_EX_LAYERED))
            SetWindowLongPtrA(window_, GWL_EXSTYLE, extended | WS_EX_LAYERED);
        SetLayeredWindowAttributes(window_, 0, level, LWA_ALPHA);
    } else {
        // Dropping the style returns the window to normal drawing, and the redraw repaints the
        // frame and every child.
        SetWindowLongPtrA(window_, GWL_EXSTYLE, extended & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

std::vector<HWND> TForm1::TabStops() const
{
    // The tab control always comes first, so the list is never empty. Hidden or disabled controls
    // are skipped, so buttons disabled during a run leave the cycle.
    std::vector<HWND> stops{Component("PageControl1")};
    const auto shown = static_cast<std::size_t>(ShownTab());
    // A selection outside the table, such as none, leaves only the tab control.
    if (shown < std::size(kTabStops)) {
        for (const std::string& name : kTabStops[shown]) {
            HWND control = Component(name);
            if (control && IsWindowVisible(control) && IsWindowEnabled(control))
                stops.push_back(control);
        }
    }
    return stops;
}

void TForm1::MoveFocus(bool backwards)
{
    const std::vector<HWND> stops = TabStops();
    const auto current = std::find(stops.begin(), stops.end(), GetFocus());
    std::size_t next = 0;
    // When the focus is on none of the stops, for example on the window itself after its control
    // was disabled, going backwards starts at the last stop and going forwards at the first.
    // Otherwise the index wraps: with 5 stops, backwards from 0 gives (0 + 5 - 1) % 5 = 4.
    if (current == stops.end())
        next = backwards ? stops.size() - 1 : 0;
    else if (backwards)
        next = (static_cast<std::size_t>(current - stops.begin()) + stops.size() - 1) % stops.size();
    else
        next = (static_cast<std::size_t>(current - stops.begin()) + 1) % stops.size();
    // From now on the focus is drawn, as in a dialog used by the keyboard.
    SendMessageA(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    SetFocus(stops[next]);
    // A field reached by Tab has its text selected, as in a dialog.
    if (HasClass(stops[next], "EDIT"))
        SendMessageA(stops[next], EM_SETSEL, 0, -1);
}

// Returns true when it consumed the key; the loop then neither translates nor dispatches the key.
bool TForm1::PreTranslateMessage(const MSG& message)
{
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    // Keys meant for other windows, such as a dialog on top, are left to them.
    if (!window_ || (message.hwnd != window_ && !IsChild(window_, message.hwnd)))
        return false;
    // A negative GetKeyState value means the key is held down.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    switch (message.wParam) {
    case VK_ESCAPE:
        if (shift || control || alt)
            return false;
        // Only a plain Esc runs EscapePressed.
        logic_.RunHandler(&FormLogic::EscapePressed);
        return true;
    case VK_TAB:
        // Ctrl+Tab is the tab bar's.
        if (control || alt)
            return false;
        MoveFocus(shift);
        return true;
    case VK_RETURN: {
        // Enter presses the focused button (Space does so by itself).
        HWND focus = GetFocus();
        // Only a WM_KEYDOWN counts, so Enter with Alt held, which arrives as WM_SYSKEYDOWN, is
        // left alone, as is Enter on a disabled or non-push button.
        if (control || alt || message.message != WM_KEYDOWN || !IsPushButton(focus) || !IsWindowEnabled(focus))
            return false;
        // The click is sent as the BN_CLICKED notification the button's page would receive, and
        // PageProc forwards it to OnCommand.
        SendMessageA(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                     reinterpret_cast<LPARAM>(focus));
        return true;
    }
    default:
        return false;
    }
}

// Keeps the window responsive inside a long handler, with the same key handling as RunMessageLoop.
void TForm1::ProcessMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the message loop, which ends the program.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (PreTranslateMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void TForm1::CloseLater()
{
    // The close is posted, not sent, so it is handled only after the current handler has returned
    // to the message loop.
    PostMessageA(window_, WM_CLOSE, 0, 0);
}

void TForm1::PostStartPaths(std::vector<std::string> paths)
{
    // The paths wait in startPaths_ until the loop takes the posted message, so they are opened
    // only once the window is running.
    startPaths_ = std::move(paths);
    PostMessageA(window_, kRunStartPaths, 0, 0);
}

void TForm1::PostStartPaths(const std::vector<std::wstring>& paths)
{
    startPaths_.clear();
    unusableStartPaths_.clear();
    for (const std::wstring& path : paths) {
        // Names with no form in the system's code page are kept apart and reported one by one
        // after the usable paths are opened.
        if (std::optional<std::string> ansi = AnsiPathOf(path))
            startPaths_.push_back(std::move(*ansi));
        else
            unusableStartPaths_.push_back(path);
    }
    PostMessageA(window_, kRunStartPaths, 0, 0);
}

void TForm1::OnCommand(HWND control, int code)
{
    // A control is matched by comparing its handle with the handle recorded under a layout name.
    const auto is = [&](const char* name) { return control == Component(name); };
    struct Click {
        const char* control;
        void (FormLogic::*handler)();
    };
    // Each entry maps a layout name to its handler; a BN_CLICKED from any other button does
    // nothing.
    static constexpr Click kClicks[] = {
        {"Button1", &FormLogic::Button1Click},   {"Button2", &FormLogic::Button2Click},
        {"Button3", &FormLogic::Button3Click},   {"Button4", &FormLogic::Button4Click},
        {"Button5", &FormLogic::Button5Click},   {"Button6", &FormLogic::Button6Click},
        {"Button7", &FormLogic::Button7Click},   {"Button8", &FormLogic::Button8Click},
        {"CheckBox1", &FormLogic::CheckBox1Click}, {"CheckBox2", &FormLogic::CheckBox2Click},
        {"SpeedButton1", &FormLogic::SpeedButton1Click},
    };
    if (code == BN_CLICKED) {
        for (const Click& click : kClicks) {
            if (is(click.control)) {
                logic_.RunHandler(click.handler);
                return;
            }
        }
    }
    // The banner's click, made possible by SS_NOTIFY.
    if (code == STN_CLICKED && is("Image1"))
        logic_.RunHandler(&FormLogic::Image1Click);
}

void TForm1::OnDropFiles(HDROP drop)
{
    // The shell's own, UTF-16 names, taken into the system's code page as
    // the engine uses it; a name that has no place there is named in a box.
    std::vector<std::string> paths;
    std::vector<std::wstring> unusable;
    // An index of 0xFFFFFFFF asks for the number of dropped files rather than a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length excludes the terminator; the buffer has room for it and is then cut
        // back to the name.
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        if (std::optional<std::string> ansi = AnsiPathOf(path))
            paths.push_back(std::move(*ansi));
        else
            unusable.push_back(std::move(path));
    }
    // The drop handle is released before any box is shown or any command runs.
    DragFinish(drop);
    if (!unusable.empty()) {
        // Named where a drop of one path would be taken.
        const Tab tab = ShownTab();
        // A single unusable name is reported only where a drop of one path would have been taken.
        // Any other drop that holds an unusable name is ignored without a message.
        if (count == 1 && !logic_.OperationRunning() && (tab == Tab::Patch || tab == Tab::PackUnpack))
            logic_.RunHandler([&] { throw UnusableNameError(unusable.front()); });
        return;
    }
    // A drop that FormLogic would not take is dropped here, before anything is posted.
    if (!logic_.AcceptsDrop(paths))
        return;
    // The command runs once the drop is over: a save dialog or a long run
    // inside the drop would keep the dragging program waiting.
    pendingDrop_ = std::move(paths);
    PostMessageA(window_, kRunDrop, 0, 0);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Commands without a control, where lParam is zero, are ignored.
        if (lParam != 0)
            OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only a selection change of the tab control switches the page; other notifications are
        // ignored.
        if (header->hwndFrom == Component("PageControl1") && header->code == TCN_SELCHANGE)
            ShowPage(static_cast<int>(SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return 0;
    }
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == Component("TrackBar1")) {
            const int position = TrackPosition();
            // WM_HSCROLL arrives for each step and for the release, but TrackBar1Change runs only
            // when the position really changed.
            if (position != trackKnown_) {
                trackKnown_ = position;
                logic_.RunHandler(&FormLogic::TrackBar1Change);
            }
        }
        return 0;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        // Read-only fields keep the window colour while enabled; labels,
        // check boxes and the rest show the button face.
        const int colour = HasClass(control, "EDIT") && IsWindowEnabled(control) ? COLOR_WINDOW : COLOR_BTNFACE;
        SetBkColor(dc, GetSysColor(colour));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(colour));
    }
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case kRunDrop: {
        // The paths are moved out first, so a drop posted while this handler runs, for example
        // inside ProcessMessages, does not replace the paths in use.
        const std::vector<std::string> paths = std::move(pendingDrop_);
        pendingDrop_.clear();
        logic_.RunHandler([&] { logic_.DropPaths(paths); });
        return 0;
    }
    case kRunStartPaths: {
        // Taken out before the handlers run, for the same reason as the drop.
        const std::vector<std::string> paths = std::move(startPaths_);
        const std::vector<std::wstring> unusable = std::move(unusableStartPaths_);
        startPaths_.clear();
        unusableStartPaths_.clear();
        logic_.RunHandler([&] { logic_.OpenStartPaths(paths); });
        for (const std::wstring& path : unusable)
            logic_.RunHandler([&] { throw UnusableNameError(path); });
        return 0;
    }
    case WM_CLOSE:
        // The window is destroyed only when FormClose agrees; otherwise it stays open.
        if (logic_.FormClose())
            DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        DragAcceptFiles(window_, FALSE);
        SetGrlinkOpener(nullptr);
        // quitOnDestroy decides whether destroying the window also ends the message loop.
        if (quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // window_ becomes null at the window's last message, so the destructor does not destroy it
        // a second time.
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Before the pointer is set, and after the destructor clears it, messages get default
    // handling.
    if (!form)
        return DefWindowProcA(window, message, wParam, lParam);
    return form->OnMessage(message, wParam, lParam);
}

int RunMessageLoop(TForm1& form)
{
    MSG message;
    int result;
    while ((result = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        // GetMessageA returns -1 on error, and the loop then ends with exit code 1.
        if (result == -1)
            return 1;
        if (form.PreTranslateMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The result is WM_QUIT's wParam, the code that was passed to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

}  // namespace tarnwell

#endif
