#pragma once
// What the main window does, apart from any window toolkit: what each handler
// does once its dialog has answered, the one-operation rule and a close
// during a run, drops and start paths, the Settings tab's rules, loading and
// saving the settings, and the rules of the two operation displays. A window
// implements FormControls for its controls and FormDesktop for what waits for
// the user or leaves the program, and calls the handlers below from its
// events. Standard C++ only.

#include "app/settings_key.h"
#include "commands/window_rules.h"
#include "engine/operation_display.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {

// The controls the logic reads or writes, by their layout names. Form1 stands
// for the window's caption.
enum class Ctl {
    Form1,
    // Patch tab.
    Edit1, Button4, Edit2, Button5, Button6, ListBox1, Label14, Label15, ProgressBar2, StatusString2, Button8,
    ResultString2,
    // Pack/Unpack tab.
    Button1, Button2, ProgressBar1, StatusString1, Button3, ResultString1,
    // Settings tab.
    CheckBox1, TrackBar1, Label16, SpeedButton1, CheckBox2, Edit3, Button7, CheckBox3, CheckBox4,
    // About tab.
    Label1,
};

// What a dropped path, or one named on the command line, is to the window.
enum class DropKind { None, Folder, Archive };

// The tabs, in their order.
enum class Tab { Patch = 0, PackUnpack = 1, Settings = 2, About = 3 };

inline constexpr int kTrackBarMin = 102;
inline constexpr int kTrackBarMax = 255;

inline constexpr char kFolderPickerTitle[] = "Please specify a directory";
inline constexpr char kSelectAddonsFolder[] = "You must select correct addons folder.";
inline constexpr char kNotFolderOrPbo[] = "Neither a folder nor a pbo file: ";

// The window's controls as the logic sees them. Setting a state from here
// runs no handler: the logic runs the handlers itself where a change from
// code must behave like the user's.
class FormControls {
public:
    virtual ~FormControls() = default;
    // A label takes the size of its text.
    virtual void SetText(Ctl control, const std::string& text) = 0;
    virtual std::string Text(Ctl control) const = 0;
    virtual void SetVisible(Ctl control, bool visible) = 0;
    virtual void SetEnabled(Ctl control, bool enabled) = 0;
    virtual void SetChecked(Ctl box, bool checked) = 0;
    virtual bool Checked(Ctl box) const = 0;
    // TrackBar1's position, always within 102..255.
    virtual int TrackPosition() const = 0;
    virtual void SetTrackPosition(int position) = 0;
    // ListBox1.
    virtual void ClearList() = 0;
    virtual void AddListItems(const std::vector<std::string>& items) = 0;
    virtual std::size_t ListCount() const = 0;
    // A progress bar's range is 0..max, max at least 1.
    virtual void SetProgressMax(Ctl bar, int max) = 0;
    virtual void SetProgress(Ctl bar, int position) = 0;
    virtual Tab ShownTab() const = 0;
    virtual void ShowTab(Tab tab) = 0;
    // The whole window drawn at the constant opacity level while on; opaque
    // while off.
    virtual void ApplyTransparency(bool on, std::uint8_t level) = 0;
    // Hands every pending window event to the window: repaints, tab switches,
    // a Cancel click.
    virtual void ProcessMessages() = 0;
    // Closes the window once the handler now running has returned.
    virtual void CloseLater() = 0;
};

// What a file dialog is asked to show.
struct FileRequest {
    std::string folder;            // where it starts; empty: where it stood last
    std::string name;              // the file name proposed; empty: none
    std::string filter;            // "PBO files (*.pbo)"
    std::string defaultExtension;  // given to a name typed without one: "pbo"
    bool askOverwrite = false;     // save dialog: the platform's overwrite question
};

// What waits for the user or leaves the program. Tests script it.
class FormDesktop {
public:
    virtual ~FormDesktop() = default;
    // Error icon, caption "Error", one OK button: refused requests.
    virtual void ErrorBox(const std::string& text) = 0;
    // No icon, the application title as caption, one OK button.
    virtual void PlainMessageBox(const std::string& text) = 0;
    // Error icon, the application title as caption: an error that escaped a
    // handler, shown as given.
    virtual void ApplicationErrorBox(const std::string& text) = 0;
    // A question with the buttons Replace and Cancel, Cancel the default;
    // true for Replace.
    virtual bool AskReplace(const std::string& question) = 0;
    // The folder picker; nothing when the user cancels. A chosen folder is a
    // full path, a drive root with its separator, any other folder without.
    virtual std::optional<std::string> PickFolder(const std::string& title) = 0;
    // OpenDialog1 and SaveDialog1: the chosen file's full path, or nothing
    // when the user cancels.
    virtual std::optional<std::string> OpenFile(const FileRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const FileRequest& request) = 0;
    // Hands an address to the system's "open"; false when the system could
    // not open it.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Writes the desktop shortcut to the running program and returns its
    // path; nothing when the desktop folder is unknown.
    virtual std::optional<std::string> CreateDesktopShortcut() = 0;
};

// "40 %" .. "100 %": a track bar position as a percentage of full opacity.
std::string PercentageText(int position);

// The text of the application error box for an error, as ApplicationErrorText
// gives it: its message with a full stop, and on a second line the file it
// concerns, when it names one.
std::string ApplicationErrorText(const std::exception& error);

// The text of the application error box for the exception being handled.
// Called only inside a catch block.
std::string CurrentExceptionText();

// A path as the folder picker gives one: full, the system's separators, no
// separator at its end except a root's.
std::string PickerFormOf(const std::string& path);

// The longest path the program keeps, in bytes.
inline constexpr std::size_t kShortPathLength = 255;

// A path as the program keeps it: cut to its first 255 bytes without a
// message, never in the middle of a UTF-8 character.
std::string ShortPathString(const std::string& path);

// The status line, progress bar and result line of one tab, as the engine
// drives them. The status line and the bar follow the engine at most every
// few milliseconds, and at once whenever a line is shown or hidden.
class TabDisplayLogic : public OperationDisplay {
public:
    TabDisplayLogic(FormControls& controls, FormDesktop& desktop, Ctl status, Ctl progress, Ctl result);

    void ShowMessage(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetStatusVisible(bool visible) override;
    void SetProgressMax(std::uint64_t max) override;
    void SetProgress(std::uint64_t position) override;
    void SetResult(const std::string& text) override;
    void SetResultVisible(bool visible) override;
    void ProcessMessages() override;

    // Puts the latest status and position on the screen now.
    void Flush();
    // The run has ended. Done: the bar stands full, whatever the last block
    // moved it to. Failed or cancelled: the bar is emptied, so that it never
    // shows a level of a run that did not finish.
    void ShowRunEnded(bool done);

private:
    bool PumpDue() const;

    FormControls& controls_;
    FormDesktop& desktop_;
    Ctl status_;
    Ctl progress_;
    Ctl result_;
    int shift_ = 0;  // byte counts are shifted right by this to fit an int
    int max_ = 1;
    std::string pendingStatus_;
    bool statusPending_ = false;
    int pendingProgress_ = 0;
    bool progressPending_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastPump_;
};

class FormLogic {
public:
    FormLogic(FormControls& controls, FormDesktop& desktop, SettingsBackend& settings);
    FormLogic(const FormLogic&) = delete;
    FormLogic& operator=(const FormLogic&) = delete;

    // Creation: LoadSettings, then InitMainWindow, each error shown on its own.
    void FormCreate();
    void LoadSettings();
    void InitMainWindow();
    // The user closes the window. Saves the Settings tab (an error is shown
    // and the window closes all the same) and returns true when the window may
    // close now. During a run it also cancels the run and returns false; the
    // window is closed when the run has ended.
    bool FormClose();

    // Settings tab.
    void CheckBox1Click();
    void TrackBar1Change();
    void CheckBox2Click();
    void Button7Click();
    void SpeedButton1Click();
    // The banner.
    void Image1Click();
    // A link label clicked: its target goes to the system's "open"; an
    // address that cannot be opened is named in a plain box.
    void OpenLink(const std::string& target);
    // Pack/Unpack tab: Pack, Unpack, Cancel.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Patch tab: Select folder, Select pbo, Patch pbo, Cancel.
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();
    // Esc without Shift, Ctrl or Alt: the Cancel button of the tab shown, and
    // on the other tabs a cancel of the run, if one runs.
    void EscapePressed();

    // Changes made from code behave like the user's: the check box's click
    // handler, or the track bar's change handler (after clamping), runs when
    // the state actually changes.
    void SetChecked(Ctl box, bool checked);
    void SetTrackBarPosition(int position);

    // Drops: one existing folder, or one existing ".pbo" file, on the patch
    // tab (chosen as "Select folder" or "Select pbo" would) or on the
    // Pack/Unpack tab (packed as Pack would after its picker, unpacked as
    // Unpack would after its dialog); never while an operation runs.
    bool AcceptsDrop(const std::vector<std::string>& paths) const;
    void DropPaths(const std::vector<std::string>& paths);
    // The paths of `tarnwell PATH...`: the first folder and the first ".pbo"
    // file are chosen on the patch tab as drops there would be; every other
    // path is shown in the application error box.
    void OpenStartPaths(const std::vector<std::string>& paths);

    // Runs a handler; whatever it throws is shown in the application error
    // box and goes no further.
    template <typename Handler>
    void RunHandler(Handler&& handler) noexcept
    {
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            ShowCurrentException();
        }
    }
    // A handler of this class, run as above.
    void RunHandler(void (FormLogic::*handler)()) noexcept
    {
        RunHandler([this, handler] { (this->*handler)(); });
    }
    void ShowCurrentException() noexcept;

    bool AlphaBlend() const { return alphaBlend_; }
    std::uint8_t AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlend(bool on);
    void SetAlphaBlendValue(std::uint8_t level);

    // While one exists an operation runs: the starting buttons of both tabs
    // are disabled. However the run ends, both displays are brought up to
    // date; a close asked for during the run closes the window afterwards.
    class OperationScope {
    public:
        explicit OperationScope(FormLogic& form);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        FormLogic& form_;
    };
    bool OperationRunning() const { return operationRunning_; }
    const std::string& PatchSourceFolder() const { return patchSourceFolder_; }
    const std::string& PatchTargetFile() const { return patchTargetFile_; }
    TabDisplayLogic& PackUnpackDisplay() { return packUnpackDisplay_; }
    TabDisplayLogic& PatchDisplay() { return patchDisplay_; }

    // The address of the banner and of the makers' link.
    std::string webPage;

private:
    template <typename Run>
    void RunOperation(TabDisplayLogic& display, Run&& run);
    void SetStartingButtonsEnabled(bool enabled);
    void SaveSettings();
    std::string BrowseForFolder();
    std::optional<std::string> ChooseArchive();
    void PackChosenFolder(const std::string& folder);
    void UnpackArchive(const std::string& archive);
    void ChoosePatchFolder(const std::string& folder);
    void ChoosePatchTarget(const std::string& archive);
    // The kind of a drop the window takes now; None when it takes none.
    DropKind AcceptedDrop(const std::vector<std::string>& paths) const;
    // A folder or archive dropped, or named on the command line, taken as
    // the tab shown takes it.
    void OpenDropped(const std::string& path, DropKind kind);

    FormControls& controls_;
    FormDesktop& desktop_;
    SettingsBackend& settings_;
    TabDisplayLogic packUnpackDisplay_;
    TabDisplayLogic patchDisplay_;
    bool alphaBlend_ = false;
    std::uint8_t alphaBlendValue_ = 255;
    bool operationRunning_ = false;
    bool closeRequested_ = false;
    bool closeAfterOperation_ = false;
    std::string lastOpenedFile_;
    std::string patchSourceFolder_;
    std::string patchTargetFile_;
};

}  // namespace tarnwell
