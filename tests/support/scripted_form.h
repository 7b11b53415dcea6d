#pragma once
// Test stand-ins for the window's logic: a scripted desktop that records
// every box, picker and dialog and answers with what a test queued (a cancel
// when none is left), a window of plain values, and settings kept in memory.
// Standard C++ only: the logic's tests use all three on every system, the
// Windows window's tests the desktop.

#include "app/form_logic.h"
#include "app/settings_key.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::test {

class ScriptedFormDesktop : public FormDesktop {
public:
    void ErrorBox(const std::string& text) override { Record(errorBoxes, "error: ", text); }
    void PlainMessageBox(const std::string& text) override { Record(messages, "message: ", text); }
    void ApplicationErrorBox(const std::string& text) override;
    bool AskReplace(const std::string& question) override;
    std::optional<std::string> PickFolder(const std::string& title) override;
    std::optional<std::string> OpenFile(const FileRequest& request) override;
    std::optional<std::string> SaveFile(const FileRequest& request) override;
    bool OpenUrl(const std::string& url) override
    {
        Record(openedUrls, "open: ", url);
        return opensUrls;
    }
    std::optional<std::string> CreateDesktopShortcut() override;

    // Answers, taken from the front; an empty queue answers with a cancel.
    std::deque<std::optional<std::string>> folderAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<bool> replaceAnswers;
    std::optional<std::string> shortcutAnswer = std::string("Desktop\\Tarnwell.lnk");
    bool opensUrls = true;  // false: the system cannot open any address

    struct FileDialogUse {
        std::string dialog;  // "OpenDialog1" or "SaveDialog1"
        FileRequest request;
    };
    std::vector<FileDialogUse> fileDialogs;
    std::vector<std::string> errorBoxes;
    std::vector<std::string> messages;
    std::vector<std::string> applicationErrors;
    std::vector<std::string> questions;
    std::vector<std::string> pickerTitles;
    std::vector<std::string> openedUrls;
    std::vector<std::string> events;  // everything above, in the order shown
    int shortcuts = 0;
    // Runs as any box, picker or dialog is shown, before it answers: a test
    // looks at the window behind it, or acts as the user would meanwhile.
    std::function<void(const std::string& event)> onShow;

private:
    void Record(std::vector<std::string>& list, const char* kind, const std::string& text);
};

// The window's controls as plain values, with the layout's initial states.
class FakeControls : public FormControls {
public:
    FakeControls();

    void SetText(Ctl control, const std::string& text) override { texts[control] = text; }
    std::string Text(Ctl control) const override;
    void SetVisible(Ctl control, bool visible) override { visible_[control] = visible; }
    void SetEnabled(Ctl control, bool enabled) override { enabled_[control] = enabled; }
    void SetChecked(Ctl box, bool checked) override { checked_[box] = checked; }
    bool Checked(Ctl box) const override;
    int TrackPosition() const override { return trackPosition; }
    void SetTrackPosition(int position) override { trackPosition = position; }
    void ClearList() override { list.clear(); }
    void AddListItems(const std::vector<std::string>& items) override;
    std::size_t ListCount() const override { return list.size(); }
    void SetProgressMax(Ctl bar, int max) override { progressMax[bar] = max; progress[bar] = 0; }
    void SetProgress(Ctl bar, int position) override { progress[bar] = position; }
    Tab ShownTab() const override { return tab; }
    void ShowTab(Tab shown) override { tab = shown; }
    void ApplyTransparency(bool on, std::uint8_t level) override;
    void ProcessMessages() override;
    void CloseLater() override { ++closeRequests; }

    bool Visible(Ctl control) const;
    bool Enabled(Ctl control) const;

    std::map<Ctl, std::string> texts;
    std::vector<std::string> list;
    int trackPosition = kTrackBarMax;
    std::map<Ctl, int> progressMax;
    std::map<Ctl, int> progress;
    Tab tab = Tab::Patch;
    // The window's opacity: 255 while transparency is off.
    int opacity = 255;
    bool layered = false;
    int pumps = 0;
    int closeRequests = 0;
    // Runs on every pump with its number (1 for the first).
    std::function<void(int)> onPump;

private:
    std::map<Ctl, bool> visible_;
    std::map<Ctl, bool> enabled_;
    std::map<Ctl, bool> checked_;
};

// The settings key in memory. A value is a number or a text; failing makes
// the named value's reads or writes fail as the registry's do.
class MemorySettings : public SettingsBackend {
public:
    struct Value {
        bool isText = false;
        std::uint32_t number = 0;
        std::string text;
    };
    bool KeyExists() override { return exists; }
    std::unique_ptr<SettingsKey> OpenForReading() override;
    std::unique_ptr<SettingsKey> OpenForWriting() override;

    bool exists = false;
    std::map<std::string, Value> values;
    std::string failWrites;  // a value name whose writes fail
};

}  // namespace tarnwell::test
