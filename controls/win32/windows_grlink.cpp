/*
 * Implements the Windows hyperlink control as a window class. Its procedure keeps each window's
 * LinkState in GWLP_USERDATA. The state is created at WM_NCCREATE from the font passed as the
 * creation parameter and freed at WM_NCDESTROY. CreateGrlink registers the class, creates the
 * window and sizes it to its caption. The exported getters and setters dereference that state, so
 * they need a window made through this class. A press recolours the text and captures the mouse; a
 * release inside the link, or Enter or Space, goes to Open, which calls the opener set by
 * SetGrlinkOpener or else ShellExecuteA.
 */
#ifdef _WIN32

#include "controls/win32/windows_grlink.h"

#include <shellapi.h>

#include <cstring>
#include <memory>

namespace tarnwell {

std::string WindowTextOf(HWND window)
{
    // Asks for the length first, then copies into a buffer one byte larger for the terminator.
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), length + 1);
    // The string is cut to the count actually copied, so a copy that returns 0 gives an empty
    // string.
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

SIZE TextSize(HWND window, HFONT font, const std::string& text, UINT drawFlags, int width)
{
    // Measures on the window's DC with font selected, then restores the old object and releases
    // the DC before returning.
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    // The rectangle starts width wide, which is the width DT_WORDBREAK breaks lines to.
    RECT area{0, 0, width, 0};
    // Empty text skips DrawText, so it measures 0 wide and one line high.
    if (!text.empty())
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, drawFlags | DT_CALCRECT);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    const LONG height = area.bottom - area.top;
    // The height is raised to tmHeight, so text measured lower than a line still gets the font's
    // line height.
    return SIZE{area.right - area.left, height > metrics.tmHeight ? height : metrics.tmHeight};
}

namespace {

// Per-window state, owned by the window through GWLP_USERDATA. color is what Paint draws, and
// savedColor is restored after a press. leftDown is set between a press and its release.
// clickOnRelease is false for the second press of a double click.
struct LinkState {
    std::string url;
    COLORREF color = kGrlinkColor;
    COLORREF savedColor = kGrlinkColor;
    COLORREF activeColor = kGrlinkActiveColor;
    HFONT font = nullptr;  // owned: the window's font, underlined
    bool leftDown = false;
    bool clickOnRelease = false;
};

std::function<void(const std::string&)>& Opener()
{
    // Shared by every link in the process, and empty until SetGrlinkOpener is called.
    static std::function<void(const std::string&)> opener;
    return opener;
}

LinkState* StateOf(HWND link)
{
    return reinterpret_cast<LinkState*>(GetWindowLongPtrA(link, GWLP_USERDATA));
}

bool IsBlank(const std::string& text)
{
    for (const char c : text) {
        // Every byte of 32 or below counts as blank. The byte is compared unsigned, so bytes above
        // 127 are not blank. Empty text is blank.
        if (static_cast<unsigned char>(c) > 32)
            return false;
    }
    return true;
}

HCURSOR HandCursor()
{
    // Looked up once: the program's own "HAND" cursor resource, or the system hand cursor when the
    // program has none.
    static const HCURSOR cursor = [] {
        HCURSOR own = LoadCursorA(GetModuleHandleA(nullptr), "HAND");
        return own ? own : LoadCursor(nullptr, IDC_HAND);
    }();
    return cursor;
}

// Sizes the link to its caption.
void FitToCaption(HWND link)
{
    // Uses the default flags, so the window fits the caption on one line.
    const SIZE size = TextSize(link, StateOf(link)->font, WindowTextOf(link));
    SetWindowPos(link, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Paint(HWND link)
{
    LinkState* state = StateOf(link);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(link, &paint);
    RECT area;
    GetClientRect(link, &area);
    // The parent's background, as a label has.
    HBRUSH background = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(link), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link)));
    // The brush comes from the parent through WM_CTLCOLORSTATIC, as for a static label. A parent
    // that returns none gets the button-face colour. WM_ERASEBKGND returns 1, so this fill is the
    // only erase.
    FillRect(dc, &area, background ? background : GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, state->color);
    HGDIOBJ old = SelectObject(dc, state->font);
    const std::string caption = WindowTextOf(link);
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &area, kGrlinkDrawFlags);
    // The keyboard's focus, once the window shows it.
    if (GetFocus() == link && !(SendMessageA(link, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS))
        DrawFocusRect(dc, &area);
    SelectObject(dc, old);
    EndPaint(link, &paint);
}

void SetColor(HWND link, COLORREF color)
{
    StateOf(link)->color = color;
    // Invalidating with erase makes the next WM_PAINT redraw the text in the new colour.
    InvalidateRect(link, nullptr, TRUE);
}

void Open(HWND link)
{
    const std::string target = GrlinkTarget(link);
    // When both URL and caption are blank, the target is empty and nothing is opened.
    if (target.empty())
        return;
    if (Opener())
        Opener()(target);
    else
        ShellExecuteA(GetDesktopWindow(), "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CALLBACK LinkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        // lpCreateParams is the HFONT given to CreateGrlink. Its LOGFONT is copied with underline
        // set, and the state owns the new font. The state goes into GWLP_USERDATA here, before the
        // later messages that read it.
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto state = std::make_unique<LinkState>();
        // The window's font, underlined.
        LOGFONTA face{};
        GetObjectA(reinterpret_cast<HFONT>(create->lpCreateParams), sizeof face, &face);
        face.lfUnderline = TRUE;
        state->font = CreateFontIndirectA(&face);
        SetWindowLongPtrA(link, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
        break;
    }
    case WM_NCDESTROY: {
        // Taking the pointer back into a unique_ptr frees the state when this case ends. The slot
        // is cleared so that later StateOf calls return null.
        std::unique_ptr<LinkState> state(StateOf(link));
        SetWindowLongPtrA(link, GWLP_USERDATA, 0);
        if (state && state->font)
            DeleteObject(state->font);
        break;
    }
    case WM_PAINT:
        Paint(link);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        SetCursor(HandCursor());
        return TRUE;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second press of a double click arrives as WM_LBUTTONDBLCLK. It recolours
    // and captures like a press but clears clickOnRelease, so the double click opens the target
    // once.
    case WM_LBUTTONDBLCLK: {
        LinkState* state = StateOf(link);
        state->savedColor = state->color;
        state->leftDown = true;
        // Only the first press and release of a double click open the target.
        state->clickOnRelease = message == WM_LBUTTONDOWN;
        // Capture keeps the release coming here even when the pointer has left the link, so the
        // colour is restored.
        SetCapture(link);
        SetColor(link, state->activeColor);
        return 0;
    }
    case WM_LBUTTONUP: {
        LinkState* state = StateOf(link);
        // A release with no recorded press, such as one whose press began elsewhere, is ignored.
        if (!state->leftDown)
            return 0;
        state->leftDown = false;
        if (GetCapture() == link)
            ReleaseCapture();
        RECT area;
        GetClientRect(link, &area);
        // Coordinates are signed 16-bit values. Casting through short keeps them negative for a
        // release left of or above the link, so PtInRect rejects it.
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The click comes first, while the text still shows ActiveColor.
        if (state->clickOnRelease && PtInRect(&area, at))
            Open(link);
        SetColor(link, state->savedColor);
        return 0;
    }
    // If another window takes the capture during a press, the press is dropped without opening and
    // the colour is restored. The ReleaseCapture in WM_LBUTTONUP comes after leftDown is cleared,
    // so that path changes nothing here.
    case WM_CAPTURECHANGED: {
        LinkState* state = StateOf(link);
        if (state && state->leftDown && reinterpret_cast<HWND>(lParam) != link) {
            state->leftDown = false;
            SetColor(link, state->savedColor);
        }
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        InvalidateRect(link, nullptr, TRUE);
        break;
    case WM_KEYDOWN:
        // Enter and Space open the target, as a click does; a key held
        // down opens it once.
        if ((wParam == VK_RETURN || wParam == VK_SPACE) && !(lParam & (1 << 30))) {
            Open(link);
            return 0;
        }
        break;
    case WM_CONTEXTMENU: {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // A keyboard-invoked menu arrives with -1, -1, so it is placed at the link's bottom-left
        // corner in screen coordinates.
        if (at.x == -1 && at.y == -1) {  // from the keyboard: below the link
            RECT area;
            GetWindowRect(link, &area);
            at = {area.left, area.bottom};
        }
        HMENU menu = CreatePopupMenu();
        AppendMenuA(menu, MF_STRING, kGrlinkCopyItem, "Copy");
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, 0, link, nullptr));
        DestroyMenu(menu);
        if (chosen == kGrlinkCopyItem)
            GrlinkCopyItemClick(link);
        return 0;
    }
    case WM_SETTEXT: {
        // Default processing stores the text first, so FitToCaption measures the new caption.
        const LRESULT result = DefWindowProcA(link, message, wParam, lParam);
        FitToCaption(link);
        InvalidateRect(link, nullptr, TRUE);
        return result;
    }
    case WM_NCHITTEST:
        // Answering HTCLIENT everywhere gives the whole window the mouse messages.
        return HTCLIENT;
    default:
        break;
    }
    return DefWindowProcA(link, message, wParam, lParam);
}

}  // namespace

void RegisterGrlinkClass()
{
    // Registration is attempted once per process, and a failure is not retried.
    static const bool registered = [] {
        WNDCLASSEXA linkClass{};
        linkClass.cbSize = sizeof linkClass;
        linkClass.style = CS_DBLCLKS | CS_PARENTDC;
        linkClass.lpfnWndProc = LinkProc;
        linkClass.hInstance = GetModuleHandleA(nullptr);
        linkClass.hCursor = HandCursor();
        linkClass.lpszClassName = kGrlinkClassName;
        return RegisterClassExA(&linkClass) != 0;
    }();
    (void)registered;
}

HWND CreateGrlink(HWND parent, int left, int top, const std::string& caption, const std::string& url, HFONT font)
{
    RegisterGrlinkClass();
    // The window is created 1 x 1 and fitted afterwards. The font rides in lpCreateParams to
    // WM_NCCREATE.
    HWND link = CreateWindowExA(0, kGrlinkClassName, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, left, top, 1, 1,
                                parent, nullptr, GetModuleHandleA(nullptr), font);
    if (!link)
        return nullptr;
    SetGrlinkUrl(link, url);
    FitToCaption(link);
    return link;
}

void SetGrlinkUrl(HWND link, const std::string& url)
{
    StateOf(link)->url = url;
}

std::string GrlinkUrl(HWND link)
{
    return StateOf(link)->url;
}

void SetGrlinkActiveColor(HWND link, COLORREF color)
{
    StateOf(link)->activeColor = color;
}

COLORREF GrlinkFontColor(HWND link)
{
    return StateOf(link)->color;
}

std::string GrlinkTarget(HWND link)
{
    const std::string& url = StateOf(link)->url;
    // With URL " " and caption "Home" the target is "Home". A non-blank URL is returned as stored,
    // including any blanks around it.
    const std::string target = IsBlank(url) ? WindowTextOf(link) : url;
    return IsBlank(target) ? std::string() : target;
}

void GrlinkCopyItemClick(HWND link)
{
    const std::string caption = WindowTextOf(link);
    // Nothing happens when the clipboard cannot be opened.
    if (!OpenClipboard(link))
        return;
    EmptyClipboard();
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, caption.size() + 1)) {
        if (void* bytes = GlobalLock(memory)) {
            std::memcpy(bytes, caption.c_str(), caption.size() + 1);
            GlobalUnlock(memory);
            // On success the clipboard takes the memory; it is freed here only when
            // SetClipboardData fails.
            if (!SetClipboardData(CF_TEXT, memory))
                GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void SetGrlinkOpener(std::function<void(const std::string& target)> opener)
{
    Opener() = std::move(opener);
}

}  // namespace tarnwell

#endif
