#pragma once
// TGrlink on Windows: a window class of its own that shows its caption as a
// hyperlink. Blue, underlined, with the program's "HAND" cursor; a left click
// (pressed and released inside) opens URL, or the caption when URL is blank,
// with the shell's "open"; the text shows ActiveColor while the left button
// is down; a right click offers "Copy", which puts the caption on the
// clipboard. Enter and Space open it too while it has the keyboard's focus,
// which it shows with a dotted frame. The control sizes itself to its
// caption. Built only on Windows.

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <string>

namespace tarnwell {

inline constexpr char kGrlinkClassName[] = "TGrlink";
inline constexpr COLORREF kGrlinkColor = RGB(0, 0, 255);
inline constexpr COLORREF kGrlinkActiveColor = RGB(128, 0, 128);
// The id of the context menu's one item.
inline constexpr UINT kGrlinkCopyItem = 1;

// Registers the window class once; the "HAND" cursor comes from the program's
// own resources.
void RegisterGrlinkClass();

// A window's text.
std::string WindowTextOf(HWND window);
// How a link draws its caption, and how a label (a STATIC control with
// SS_LEFT | SS_NOPREFIX) draws its text: tabs widened, lines broken at "\n".
inline constexpr UINT kGrlinkDrawFlags = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE;
inline constexpr UINT kLabelDrawFlags = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS;
// The room text takes in font as window draws it with DrawText and these
// flags (measured by DrawText itself, with DT_CALCRECT): its width, and its
// height, at least the font's line height. With DT_WORDBREAK, lines are
// broken to fit width.
SIZE TextSize(HWND window, HFONT font, const std::string& text, UINT drawFlags = kGrlinkDrawFlags,
              int width = 0);

// A link at left, top of parent, in the given font (the link underlines it).
HWND CreateGrlink(HWND parent, int left, int top, const std::string& caption, const std::string& url, HFONT font);

// The fields of a link.
void SetGrlinkUrl(HWND link, const std::string& url);
std::string GrlinkUrl(HWND link);
void SetGrlinkActiveColor(HWND link, COLORREF color);
// The colour the text shows now.
COLORREF GrlinkFontColor(HWND link);
// The address a click hands on: URL when it holds anything but blanks and
// control characters, otherwise the caption; empty when that is blank too.
std::string GrlinkTarget(HWND link);

// The Copy item: the caption goes to the clipboard as plain text.
void GrlinkCopyItemClick(HWND link);

// Who opens a clicked link's target: ShellExecuteA "open" with the desktop
// window as owner, unless replaced (tests record instead).
void SetGrlinkOpener(std::function<void(const std::string& target)> opener);

}  // namespace tarnwell

#endif
