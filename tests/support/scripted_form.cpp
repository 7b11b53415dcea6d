/*
 * Implements the scripted desktop, the fake controls and the in-memory settings. Every desktop
 * call goes through Record, which appends a labelled event to events and runs onShow. Only then
 * does it add the text to its own list and take the queued answer, so onShow sees the call in
 * events but not in its list. FakeControls keeps states in maps whose missing entries mean
 * visible, enabled and unchecked. MemorySettings hands out MemoryKey objects that use its values
 * map by reference, so a key must not outlive the settings.
 */
#include "tests/support/scripted_form.h"

namespace tarnwell::test {

void ScriptedFormDesktop::Record(std::vector<std::string>& list, const char* kind, const std::string& text)
{
    // The event is the kind followed by the text, so "question: " with "Replace?" gives "question:
    // Replace?".
    const std::string event = kind + text;
    events.push_back(event);
    if (onShow)
        onShow(event);
    list.push_back(text);
}

void ScriptedFormDesktop::ApplicationErrorBox(const std::string& text)
{
    Record(applicationErrors, "application error: ", text);
}

bool ScriptedFormDesktop::AskReplace(const std::string& question)
{
    Record(questions, "question: ", question);
    // An empty queue answers no.
    if (replaceAnswers.empty())
        return false;
    const bool answer = replaceAnswers.front();
    replaceAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFormDesktop::PickFolder(const std::string& title)
{
    Record(pickerTitles, "picker: ", title);
    // A queued nullopt also answers with a cancel.
    if (folderAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFormDesktop::OpenFile(const FileRequest& request)
{
    // Open and save dialogs share fileAnswers and are logged in fileDialogs under the dialog's
    // name. The event carries only the request's folder, and no list of its own is kept.
    fileDialogs.push_back({"OpenDialog1", request});
    std::vector<std::string> ignored;
    Record(ignored, "open dialog: ", request.folder);
    if (fileAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFormDesktop::SaveFile(const FileRequest& request)
{
    fileDialogs.push_back({"SaveDialog1", request});
    std::vector<std::string> ignored;
    Record(ignored, "save dialog: ", request.folder);
    if (fileAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFormDesktop::CreateDesktopShortcut()
{
    ++shortcuts;
    std::vector<std::string> ignored;
    Record(ignored, "shortcut", "");
    // shortcutAnswer is not consumed, so every call returns the same value while shortcuts counts
    // the calls.
    return shortcutAnswer;
}

FakeControls::FakeControls()
{
    // The layout's initial states.
    for (const Ctl hidden : {Ctl::Label14, Ctl::Label15, Ctl::StatusString1, Ctl::StatusString2,
                             Ctl::ResultString1, Ctl::ResultString2})
        visible_[hidden] = false;
    // These are the controls that start hidden, disabled or checked; any control not listed reads
    // as visible, enabled and unchecked.
    for (const Ctl disabled : {Ctl::TrackBar1, Ctl::Edit3, Ctl::Button7})
        enabled_[disabled] = false;
    checked_[Ctl::CheckBox3] = true;
    texts[Ctl::Form1] = "Tarnwell";
    texts[Ctl::Label1] = "Tarnwell";
    texts[Ctl::Label16] = "Label16";
}

std::string FakeControls::Text(Ctl control) const
{
    const auto found = texts.find(control);
    return found == texts.end() ? std::string() : found->second;
}

bool FakeControls::Checked(Ctl box) const
{
    const auto found = checked_.find(box);
    // A box never set reads as unchecked.
    return found != checked_.end() && found->second;
}

bool FakeControls::Visible(Ctl control) const
{
    const auto found = visible_.find(control);
    // A control never set reads as visible.
    return found == visible_.end() || found->second;
}

bool FakeControls::Enabled(Ctl control) const
{
    const auto found = enabled_.find(control);
    // A control never set reads as enabled.
    return found == enabled_.end() || found->second;
}

void FakeControls::AddListItems(const std::vector<std::string>& items)
{
    list.insert(list.end(), items.begin(), items.end());
}

void FakeControls::ApplyTransparency(bool on, std::uint8_t level)
{
    layered = on;
    // Turning transparency off always restores opacity 255 whatever level is passed; turning it on
    // takes the level as given.
    opacity = on ? level : 255;
}

void FakeControls::ProcessMessages()
{
    ++pumps;
    if (onPump)
        onPump(pumps);
}

namespace {

class MemoryKey : public SettingsKey {
public:
    // opened is false when reading a key that does not exist, and then every read acts as if its
    // value were missing.
    MemoryKey(MemorySettings& settings, bool opened) : settings_(settings), opened_(opened) {}

    std::uint32_t ReadNumber(const std::string& name) override
    {
        const auto found = settings_.values.find(name);
        // A missing number throws the failed-to-get error, whereas a missing text yields nullopt.
        if (!opened_ || found == settings_.values.end())
            ThrowFailedToGet(name);
        // Reading a value of the other kind throws the invalid-data-type error, here and in
        // ReadText.
        if (found->second.isText)
            ThrowInvalidDataType(name);
        return found->second.number;
    }
    std::optional<std::string> ReadText(const std::string& name) override
    {
        const auto found = settings_.values.find(name);
        if (!opened_ || found == settings_.values.end())
            return std::nullopt;
        if (!found->second.isText)
            ThrowInvalidDataType(name);
        return found->second.text;
    }
    void WriteNumber(const std::string& name, std::uint32_t value) override
    {
        // Only the value named by failWrites fails. Any other write creates the key and replaces
        // the value together with its kind.
        if (name == settings_.failWrites)
            ThrowFailedToSet(name);
        settings_.exists = true;
        settings_.values[name] = {false, value, {}};
    }
    void WriteText(const std::string& name, const std::string& value) override
    {
        if (name == settings_.failWrites)
            ThrowFailedToSet(name);
        settings_.exists = true;
        settings_.values[name] = {true, 0, value};
    }

private:
    MemorySettings& settings_;
    bool opened_;
};

}  // namespace

std::unique_ptr<SettingsKey> MemorySettings::OpenForReading()
{
    // Reading a key that does not exist yet gives a key that reports every value as missing.
    return std::make_unique<MemoryKey>(*this, exists);
}

std::unique_ptr<SettingsKey> MemorySettings::OpenForWriting()
{
    return std::make_unique<MemoryKey>(*this, true);
}

}  // namespace tarnwell::test
