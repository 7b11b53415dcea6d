#pragma once
// The main window on Windows, TForm1, built on the system's own window
// classes and common controls: four tab pages above the bottom panel, every
// component of the layout under its name. The window keeps only its layout
// and the system's calls; what its handlers do is FormLogic's. Built only on
// Windows.

#ifdef _WIN32

#include "app/form_logic.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr char kFormClassName[] = "TForm1";
// The window's place and client size.
inline constexpr int kFormLeft = 249;
inline constexpr int kFormTop = 127;
inline constexpr int kFormClientWidth = 487;
inline constexpr int kFormClientHeight = 499;
// Where text inside a tab page's frame ends on the right.
inline constexpr int kPageTextRight = 471;

class TForm1 : public FormControls {
public:
    TForm1(FormDesktop& desktop, SettingsBackend& settings);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Builds the window with all its components, not shown yet. FormCreate
    // is not run here: the caller runs it before showing the window.
    void Create();
    void Show(int showCommand);
    HWND Handle() const { return window_; }
    FormLogic& Logic() { return logic_; }

    // A component by its layout name; null for the three that have no window
    // (XPManifest1, OpenDialog1, SaveDialog1) and for unknown names.
    HWND Component(const std::string& name) const;
    // The 63 components' names, in the order they are built.
    const std::vector<std::string>& ComponentNames() const { return names_; }
    // A component's hint, shown as its tool tip; empty for none.
    std::string Hint(const std::string& name) const;
    HWND ToolTips() const { return toolTips_; }
    HFONT Font() const { return font_; }
    // Whether the component itself is marked shown (its page may be hidden).
    static bool Shown(HWND component);

    // The keys the window handles itself, taken out of the message stream
    // before they reach a control: Esc for the window's logic, Tab and
    // Shift+Tab from control to control of the shown page, Enter on the
    // focused button. True when the message was used.
    bool PreTranslateMessage(const MSG& message);
    // What Tab visits now, in its order: the tab bar, then the shown page's
    // controls that are visible and enabled, in reading order.
    std::vector<HWND> TabStops() const;
    // The program ends when the window is destroyed (tests make several).
    bool quitOnDestroy = true;
    bool Destroyed() const { return window_ == nullptr; }

    // FormControls.
    void SetText(Ctl control, const std::string& text) override;
    std::string Text(Ctl control) const override;
    void SetVisible(Ctl control, bool visible) override;
    void SetEnabled(Ctl control, bool enabled) override;
    void SetChecked(Ctl box, bool checked) override;
    bool Checked(Ctl box) const override;
    int TrackPosition() const override;
    void SetTrackPosition(int position) override;
    void ClearList() override;
    void AddListItems(const std::vector<std::string>& items) override;
    std::size_t ListCount() const override;
    void SetProgressMax(Ctl bar, int max) override;
    void SetProgress(Ctl bar, int position) override;
    Tab ShownTab() const override;
    void ShowTab(Tab tab) override;
    void ApplyTransparency(bool on, std::uint8_t level) override;
    void ProcessMessages() override;
    void CloseLater() override;

    // Chooses paths as `tarnwell.exe PATH...` does, once the window runs:
    // paths in the system's code page, or as the command line gives them
    // (UTF-16), taken into it; one that has no place there is named in the
    // application error box.
    void PostStartPaths(std::vector<std::string> paths);
    void PostStartPaths(const std::vector<std::wstring>& paths);

private:
    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(HWND control, int code);
    void OnDropFiles(HDROP drop);
    void ShowPage(int index);
    HWND Add(const std::string& name, HWND component);
    HWND Control(Ctl control) const;
    HWND MakeLabel(HWND parent, const std::string& name, int left, int top, const std::string& text);
    HWND MakeButton(HWND parent, const std::string& name, int left, int top, const char* caption, const char* hint);
    HWND MakeEdit(HWND parent, const std::string& name, int left, int top, int width, const char* hint);
    HWND MakeCheckBox(HWND parent, const std::string& name, int left, int top, int width, const char* caption,
                      const char* hint);
    HWND MakeGroupBox(HWND parent, const std::string& name, int left, int top, int width, int height,
                      const char* caption);
    HWND MakeProgressBar(HWND parent, const std::string& name);
    HWND MakeContainer(HWND parent, const std::string& name, int left, int top, int width, int height, bool raised);
    void SetHint(HWND component, const std::string& name, const char* hint);
    void FitLabel(HWND label);
    void MoveFocus(bool backwards);
    void BuildPatchTab(HWND page);
    void BuildPackUnpackTab(HWND page);
    void BuildSettingsTab(HWND page);
    void BuildAboutTab(HWND page);
    void BuildBottomPanel();

    FormLogic logic_;
    HWND window_ = nullptr;
    HWND toolTips_ = nullptr;
    HFONT font_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HBITMAP banner_ = nullptr;
    int trackKnown_ = kTrackBarMax;
    std::vector<std::string> names_;
    std::map<std::string, HWND> components_;
    std::map<std::string, std::string> hints_;
    std::map<Ctl, HWND> controls_;
    std::vector<HWND> pages_;
    std::vector<std::string> pendingDrop_;
    std::vector<std::string> startPaths_;
    // Labels right of the list ("Files:", "Size:"): their place in the
    // layout, and the leftmost place they may move to, so that a long text
    // keeps inside the page's frame.
    struct MovableLabel {
        int left;
        int leftmost;
    };
    std::map<HWND, MovableLabel> movableLabels_;
    std::vector<std::wstring> unusableStartPaths_;
};

// The message loop of the program: runs until the window is closed.
int RunMessageLoop(TForm1& form);

}  // namespace tarnwell

#endif
