#include "app/form_logic.h"

#include "app/settings_values.h"
#include "commands/config_entries.h"
#include "commands/pack_commands.h"
#include "commands/patch.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/packer.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"
#include "engine/path_helpers.h"
#include "engine/unpacker.h"
#include "engine/version.h"

#include <climits>
#include <cmath>
#include <system_error>

namespace tarnwell {

namespace {

// The engine reports after every 8 KiB block and every file. Laying out the
// status text, repainting the bar and handing over pending events that often
// would cost more than the copy itself, so the display does it when a few
// milliseconds have passed: to the eye, and to a Cancel click, it is at once.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// What the folder picker's caller gets when the user cancels.
constexpr char kBrowseCancelled[] = "Error";

// A folder (through a link too), or a file (through a link too) named ".pbo".
DropKind KindOf(const std::string& path)
{
    if (IsFolder(path))
        return DropKind::Folder;
    if (HasPboSuffix(path) && IsRegularFile(path))
        return DropKind::Archive;
    return DropKind::None;
}

// The patch's questions answered by the window: its error box.
class WindowPatchHost : public PatchHost {
public:
    explicit WindowPatchHost(FormDesktop& desktop) : desktop_(desktop) {}
    void ErrorBox(const std::string& text) override { desktop_.ErrorBox(text); }

private:
    FormDesktop& desktop_;
};

}  // namespace

std::string PercentageText(int position)
{
    return std::to_string(std::lround(position / 2.55)) + " %";
}

std::string ApplicationErrorText(const std::exception& error)
{
    const auto* io = dynamic_cast<const IoError*>(&error);
    return ApplicationErrorText(error.what(), io != nullptr ? io->path() : std::string());
}

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return ApplicationErrorText(e);
    } catch (...) {
        return ApplicationErrorText("Unknown error", std::string());
    }
}

std::string ShortPathString(const std::string& path)
{
    return CutToBytes(path, kShortPathLength);
}

std::string PickerFormOf(const std::string& path)
{
    // Not std::filesystem: MinGW's library reads a narrow path as UTF-8,
    // where the window's paths are in the system's code page.
    return WithoutTrailingSeparators(AbsolutePathOf(path));
}

// ---------------------------------------------------------------------------
// The operation display.

TabDisplayLogic::TabDisplayLogic(FormControls& controls, FormDesktop& desktop, Ctl status, Ctl progress, Ctl result)
    : controls_(controls), desktop_(desktop), status_(status), progress_(progress), result_(result)
{
}

void TabDisplayLogic::ShowMessage(const std::string& text)
{
    Flush();
    desktop_.PlainMessageBox(text);
}

bool TabDisplayLogic::PumpDue() const
{
    return !lastPump_ || std::chrono::steady_clock::now() - *lastPump_ >= kPumpInterval;
}

void TabDisplayLogic::Flush()
{
    if (statusPending_) {
        statusPending_ = false;
        // One line: a name's control characters are shown escaped.
        controls_.SetText(status_, EscapedName(pendingStatus_));
    }
    if (progressPending_) {
        progressPending_ = false;
        controls_.SetProgress(progress_, pendingProgress_);
    }
}

void TabDisplayLogic::SetStatus(const std::string& text)
{
    pendingStatus_ = text;
    statusPending_ = true;
    if (PumpDue())
        Flush();
}

void TabDisplayLogic::SetStatusVisible(bool visible)
{
    Flush();
    controls_.SetVisible(status_, visible);
}

void TabDisplayLogic::SetProgressMax(std::uint64_t max)
{
    Flush();
    // A bar counts in int: byte totals past 2^31 are shifted down until they fit.
    shift_ = 0;
    while ((max >> shift_) > static_cast<std::uint64_t>(INT_MAX))
        ++shift_;
    // An empty run shows an empty bar.
    const int top = static_cast<int>(max >> shift_);
    max_ = top > 0 ? top : 1;
    progressPending_ = false;
    controls_.SetProgressMax(progress_, max_);
}

void TabDisplayLogic::SetProgress(std::uint64_t position)
{
    const std::uint64_t scaled = position >> shift_;
    const auto top = static_cast<std::uint64_t>(max_);
    pendingProgress_ = static_cast<int>(scaled < top ? scaled : top);
    progressPending_ = true;
    if (PumpDue())
        Flush();
}

void TabDisplayLogic::SetResult(const std::string& text)
{
    Flush();
    controls_.SetText(result_, text);
}

void TabDisplayLogic::SetResultVisible(bool visible)
{
    Flush();
    controls_.SetVisible(result_, visible);
}

void TabDisplayLogic::ShowRunEnded(bool done)
{
    Flush();
    controls_.SetProgress(progress_, done ? max_ : 0);
}

void TabDisplayLogic::ProcessMessages()
{
    if (!PumpDue())
        return;
    Flush();
    controls_.ProcessMessages();
    lastPump_ = std::chrono::steady_clock::now();
}

// ---------------------------------------------------------------------------
// The window's logic.

FormLogic::OperationScope::OperationScope(FormLogic& form) : form_(form)
{
    form_.operationRunning_ = true;
    form_.SetStartingButtonsEnabled(false);
}

FormLogic::OperationScope::~OperationScope()
{
    form_.packUnpackDisplay_.Flush();
    form_.patchDisplay_.Flush();
    form_.SetStartingButtonsEnabled(true);
    form_.operationRunning_ = false;
    if (form_.closeRequested_) {
        // The settings were saved when the close was asked for.
        form_.closeAfterOperation_ = true;
        form_.controls_.CloseLater();
    }
}

template <typename Run>
void FormLogic::RunOperation(TabDisplayLogic& display, Run&& run)
{
    OperationScope running(*this);
    try {
        std::forward<Run>(run)();
    } catch (...) {
        ShowRunFailed(display);
        display.ShowRunEnded(false);
        throw;
    }
}

FormLogic::FormLogic(FormControls& controls, FormDesktop& desktop, SettingsBackend& settings)
    : controls_(controls),
      desktop_(desktop),
      settings_(settings),
      packUnpackDisplay_(controls, desktop, Ctl::StatusString1, Ctl::ProgressBar1, Ctl::ResultString1),
      patchDisplay_(controls, desktop, Ctl::StatusString2, Ctl::ProgressBar2, Ctl::ResultString2)
{
}

void FormLogic::ShowCurrentException() noexcept
{
    try {
        // The box waits for the user: behind it the window shows the status
        // and progress at the moment of the error.
        packUnpackDisplay_.Flush();
        patchDisplay_.Flush();
        desktop_.ApplicationErrorBox(CurrentExceptionText());
    } catch (...) {
        // Showing the box failed too (out of memory): nothing more can be done.
    }
}

void FormLogic::FormCreate()
{
    RunHandler([this] { LoadSettings(); });
    RunHandler([this] { InitMainWindow(); });
}

void FormLogic::LoadSettings()
{
    // A settings store that cannot be understood would make every start and
    // every close fail: it is kept under a new name, the user is told once,
    // and the program goes on as on a first start.
    if (const std::optional<std::string> aside = settings_.SetAsideDamaged()) {
        desktop_.ApplicationErrorBox(WithFullStop("The settings file is damaged and was set aside as " + *aside +
                                                  "; the default settings are used"));
    }
    if (!settings_.KeyExists()) {
        // First start: the controls' initial states already agree with the
        // defaults.
        WriteDefaultSettings(settings_);
        return;
    }
    const StoredSettings stored = ReadStoredSettings(settings_);  // throws before any control changes

    SetTrackBarPosition(stored.blendValue);  // clamped into 102..255
    if (stored.blend == 1) {
        SetAlphaBlendValue(stored.blendValue);
        SetAlphaBlend(true);
        SetChecked(Ctl::CheckBox1, true);  // CheckBox1Click sets the level from the bar again
        controls_.SetEnabled(Ctl::TrackBar1, true);
        controls_.SetVisible(Ctl::Label16, true);
    } else {
        SetChecked(Ctl::CheckBox1, false);
        controls_.SetEnabled(Ctl::TrackBar1, false);
        controls_.SetVisible(Ctl::Label16, false);
    }
    if (stored.copyToAddons == 1) {
        SetChecked(Ctl::CheckBox2, true);  // may ask for the folder; a cancel unticks it again
        const bool on = controls_.Checked(Ctl::CheckBox2);
        controls_.SetEnabled(Ctl::Button7, on);
        controls_.SetEnabled(Ctl::Edit3, on);
    } else {
        SetChecked(Ctl::CheckBox2, false);
        controls_.SetEnabled(Ctl::Button7, false);
        controls_.SetEnabled(Ctl::Edit3, false);
    }
    controls_.SetChecked(Ctl::CheckBox3, stored.backups == 1);  // no handler
    controls_.SetChecked(Ctl::CheckBox4, ReadConfigText(settings_));  // no handler
}

void FormLogic::InitMainWindow()
{
    const std::string title = std::string(kProgramNameText) + kVersionText;
    controls_.SetText(Ctl::Form1, title);
    controls_.SetText(Ctl::Label1, title);
    controls_.ClearList();
    if (controls_.Checked(Ctl::CheckBox1))
        controls_.SetText(Ctl::Label16, PercentageText(controls_.TrackPosition()));
    else
        controls_.SetVisible(Ctl::Label16, false);
    controls_.SetText(Ctl::Edit3, ReadAddonsFolder(settings_));
}

void FormLogic::SaveSettings()
{
    // Each save opens the key on its own; the first error stops the rest.
    SaveBlendSettings(settings_, controls_.Checked(Ctl::CheckBox1),
                      static_cast<std::uint8_t>(controls_.TrackPosition() & 0xFF));
    SaveCopyToAddons(settings_, controls_.Checked(Ctl::CheckBox2));
    SaveBackups(settings_, controls_.Checked(Ctl::CheckBox3));
    SaveConfigText(settings_, controls_.Checked(Ctl::CheckBox4));
}

bool FormLogic::FormClose()
{
    if (closeAfterOperation_)
        return true;  // saved when the close was first asked for
    if (closeRequested_)
        return false;  // asked again while the run winds down
    // A failed save is shown, and the window closes all the same: otherwise a
    // key that cannot be written would keep the program open for good.
    RunHandler([this] { SaveSettings(); });
    if (!operationRunning_)
        return true;
    // The run stops as a Cancel stops it; the window closes when it has.
    CancelFlag.store(1);
    closeRequested_ = true;
    return false;
}

void FormLogic::SetChecked(Ctl box, bool checked)
{
    if (controls_.Checked(box) == checked)
        return;
    controls_.SetChecked(box, checked);
    if (box == Ctl::CheckBox1)
        CheckBox1Click();
    else if (box == Ctl::CheckBox2)
        CheckBox2Click();
}

void FormLogic::SetTrackBarPosition(int position)
{
    const int clamped = position < kTrackBarMin ? kTrackBarMin : position > kTrackBarMax ? kTrackBarMax : position;
    if (controls_.TrackPosition() == clamped)
        return;
    controls_.SetTrackPosition(clamped);
    TrackBar1Change();
}

void FormLogic::SetAlphaBlend(bool on)
{
    if (on == alphaBlend_)
        return;
    alphaBlend_ = on;
    controls_.ApplyTransparency(alphaBlend_, alphaBlendValue_);
}

void FormLogic::SetAlphaBlendValue(std::uint8_t level)
{
    if (level == alphaBlendValue_)
        return;
    alphaBlendValue_ = level;
    if (alphaBlend_)
        controls_.ApplyTransparency(true, alphaBlendValue_);
}

void FormLogic::CheckBox1Click()
{
    if (controls_.Checked(Ctl::CheckBox1)) {
        controls_.SetEnabled(Ctl::TrackBar1, true);
        SetAlphaBlend(true);
        SetAlphaBlendValue(static_cast<std::uint8_t>(controls_.TrackPosition()));
        controls_.SetText(Ctl::Label16, PercentageText(controls_.TrackPosition()));
        controls_.SetVisible(Ctl::Label16, true);
    } else {
        controls_.SetEnabled(Ctl::TrackBar1, false);
        SetAlphaBlend(false);
        controls_.SetVisible(Ctl::Label16, false);
    }
}

void FormLogic::TrackBar1Change()
{
    if (!alphaBlend_)
        return;
    SetAlphaBlendValue(static_cast<std::uint8_t>(controls_.TrackPosition()));
    controls_.SetText(Ctl::Label16, PercentageText(controls_.TrackPosition()));
}

std::string FormLogic::BrowseForFolder()
{
    const std::optional<std::string> chosen = desktop_.PickFolder(kFolderPickerTitle);
    return chosen ? *chosen : std::string(kBrowseCancelled);
}

void FormLogic::CheckBox2Click()
{
    if (!controls_.Checked(Ctl::CheckBox2)) {
        controls_.SetEnabled(Ctl::Button7, false);
        controls_.SetEnabled(Ctl::Edit3, false);
        return;
    }
    controls_.SetEnabled(Ctl::Button7, true);
    controls_.SetText(Ctl::Edit3, ReadAddonsFolder(settings_));
    controls_.SetEnabled(Ctl::Edit3, true);
    if (!ReadAddonsFolder(settings_).empty())
        return;
    desktop_.PlainMessageBox(kSelectAddonsFolder);
    const std::string folder = ShortPathString(BrowseForFolder());
    if (folder == kBrowseCancelled) {
        SetChecked(Ctl::CheckBox2, false);  // runs this handler again, which disables Button7 and Edit3
        return;
    }
    WriteAddonsFolder(settings_, folder);
    controls_.SetText(Ctl::Edit3, folder);
}

void FormLogic::Button7Click()
{
    const std::string folder = ShortPathString(BrowseForFolder());
    if (folder == kBrowseCancelled)
        return;
    WriteAddonsFolder(settings_, folder);
    controls_.SetText(Ctl::Edit3, folder);
}

void FormLogic::SpeedButton1Click()
{
    if (!desktop_.CreateDesktopShortcut())
        desktop_.PlainMessageBox(kDesktopFolderUnknown);
}

void FormLogic::Image1Click()
{
    if (!webPage.empty())
        OpenLink(webPage);
}

void FormLogic::OpenLink(const std::string& target)
{
    if (!desktop_.OpenUrl(target))
        desktop_.PlainMessageBox(CannotOpenAddressText(target));
}

std::optional<std::string> FormLogic::ChooseArchive()
{
    FileRequest request;
    if (!lastOpenedFile_.empty())
        request.folder = WithoutTrailingSeparators(ParentFolderOf(lastOpenedFile_));
    request.filter = kPboFilter;
    request.defaultExtension = kPboSuffix;
    std::optional<std::string> archive = desktop_.OpenFile(request);
    if (archive)
        lastOpenedFile_ = *archive;
    return archive;
}

void FormLogic::Button1Click()
{
    if (operationRunning_)
        return;
    const std::string folder = BrowseForFolder();
    if (folder == kBrowseCancelled)
        return;
    PackChosenFolder(folder);
}

void FormLogic::PackChosenFolder(const std::string& folder)
{
    if (const auto refusal = PackRefusal(folder)) {
        desktop_.ErrorBox(*refusal);
        return;
    }
    const bool offerAddons = controls_.Checked(Ctl::CheckBox2);
    const PackSaveStart start =
        PackSaveDialogStart(folder, offerAddons, offerAddons ? ReadAddonsFolder(settings_) : std::string());
    FileRequest request;
    request.folder = WithoutTrailingSeparators(start.folder);
    request.name = start.name;
    request.filter = kPboFilter;
    request.defaultExtension = kPboSuffix;
    // With backups on, the old archive is kept as the ".bak"; without, the
    // dialog asks before a name that exists is taken.
    const bool backups = controls_.Checked(Ctl::CheckBox3);
    request.askOverwrite = SaveDialogConfirmsOverwrite(backups);
    const std::optional<std::string> target = desktop_.SaveFile(request);
    if (!target)
        return;
    RunOperation(packUnpackDisplay_, [&] {
        PackOptions options;
        options.createBackups = backups;
        const PackOutcome outcome = PackFolder(folder, WithPboSuffix(*target), packUnpackDisplay_, options);
        packUnpackDisplay_.ShowRunEnded(!outcome.cancelled);
    });
}

void FormLogic::Button2Click()
{
    if (operationRunning_)
        return;
    if (const std::optional<std::string> archive = ChooseArchive())
        UnpackArchive(*archive);
}

void FormLogic::UnpackArchive(const std::string& archive)
{
    // Whatever stands where the archive's folder goes, other than an empty
    // folder, is the user's work: it is replaced only when the user says so.
    std::optional<std::string> replaced;
    try {
        replaced = FolderUnpackWouldReplace(archive);
    } catch (const PboError&) {
        // The unpacker refuses such a name itself, with its own message.
    }
    if (replaced && !desktop_.AskReplace(ReplaceFolderQuestion(*replaced, archive)))
        return;
    // Binarized configs are written as text when the Settings tab says so;
    // what stays as stored is told after the run.
    const EntryConverter* converter = controls_.Checked(Ctl::CheckBox4) ? &ConfigTextConverter() : nullptr;
    UnpackOutcome outcome;
    RunOperation(packUnpackDisplay_, [&] {
        outcome = UnpackPbo(archive, packUnpackDisplay_, converter);
        if (outcome.stoppedEarly)
            ShowRunFailed(packUnpackDisplay_);
        packUnpackDisplay_.ShowRunEnded(!outcome.cancelled && !outcome.stoppedEarly);
    });
    // Told once the run is over and the buttons are back, as merged
    // duplicates are after a patch: the entries passed over, and the
    // configs kept as stored.
    if (!outcome.cancelled && !outcome.stoppedEarly && outcome.passedOverCount > 0)
        desktop_.PlainMessageBox(PassedOverText(outcome));
    if (!outcome.notes.empty())
        desktop_.PlainMessageBox(JoinedNotes(outcome.notes));
}

void FormLogic::Button3Click()
{
    CancelFlag.store(1);
}

void FormLogic::Button4Click()
{
    if (operationRunning_)
        return;
    const std::string folder = BrowseForFolder();
    if (folder == kBrowseCancelled)
        return;
    ChoosePatchFolder(folder);
}

void FormLogic::ChoosePatchFolder(const std::string& folder)
{
    if (IsRootFolder(folder)) {
        desktop_.ErrorBox(kSelectRootRefusal);
        return;
    }
    // A new choice: the last run's result no longer applies.
    ShowNewChoice(patchDisplay_);
    // Listing a large folder takes a while: it runs as an operation, so that
    // no patch starts on a half-filled list.
    RunOperation(patchDisplay_, [&] {
        patchSourceFolder_ = folder;
        PatchListing listing;
        listing.PatchSourceFolder = folder;
        controls_.ClearList();
        controls_.SetText(Ctl::Edit1, folder);
        ListFolderFiles(folder, listing, [this] { patchDisplay_.ProcessMessages(); });
        controls_.AddListItems(listing.lines);
        controls_.SetText(Ctl::Label14, "Files: " + std::to_string(listing.ListedFileCount));
        controls_.SetVisible(Ctl::Label14, true);
        controls_.SetText(Ctl::Label15, "Size: " + std::to_string(listing.ListedTotalSize) + " b");
        controls_.SetVisible(Ctl::Label15, true);
        // What could not be read is told now, as Pack tells it, not first by
        // Patch pbo; the list shows what could be read.
        if (listing.UnreadableError != 0)
            ThrowIoError(listing.UnreadableError, listing.UnreadablePath);
    });
}

void FormLogic::Button5Click()
{
    if (operationRunning_)
        return;
    if (const std::optional<std::string> archive = ChooseArchive())
        ChoosePatchTarget(*archive);
}

void FormLogic::ChoosePatchTarget(const std::string& archive)
{
    ShowNewChoice(patchDisplay_);
    controls_.SetText(Ctl::Edit2, archive);
    patchTargetFile_ = archive;
}

void FormLogic::Button6Click()
{
    if (operationRunning_)
        return;
    const std::size_t listed = controls_.ListCount();
    if (const auto refusal = PatchRefusal(listed, controls_.Text(Ctl::Edit2))) {
        desktop_.ErrorBox(*refusal);
        return;
    }
    PatchOutcome outcome;
    RunOperation(patchDisplay_, [&] {
        WindowPatchHost host(desktop_);
        PatchOptions options;
        options.createBackups = controls_.Checked(Ctl::CheckBox3);
        outcome = PatchPbo(patchTargetFile_, patchSourceFolder_, patchDisplay_, host, options);
        patchDisplay_.ShowRunEnded(outcome.result == PatchResult::Patched);
    });
    // Told once the run is over and the buttons are back.
    if (outcome.result == PatchResult::Patched && outcome.mergedDuplicates > 0)
        desktop_.PlainMessageBox(MergedDuplicatesText(outcome.mergedDuplicates));
}

void FormLogic::Button8Click()
{
    CancelFlag.store(1);
}

void FormLogic::EscapePressed()
{
    switch (controls_.ShownTab()) {
    case Tab::Patch:
        Button8Click();
        break;
    case Tab::PackUnpack:
        Button3Click();
        break;
    default:
        if (operationRunning_)
            CancelFlag.store(1);
        break;
    }
}

void FormLogic::SetStartingButtonsEnabled(bool enabled)
{
    for (const Ctl button : {Ctl::Button1, Ctl::Button2, Ctl::Button4, Ctl::Button5, Ctl::Button6})
        controls_.SetEnabled(button, enabled);
}

DropKind FormLogic::AcceptedDrop(const std::vector<std::string>& paths) const
{
    if (operationRunning_ || paths.size() != 1)
        return DropKind::None;
    const Tab tab = controls_.ShownTab();
    if (tab != Tab::Patch && tab != Tab::PackUnpack)
        return DropKind::None;
    return KindOf(paths.front());
}

bool FormLogic::AcceptsDrop(const std::vector<std::string>& paths) const
{
    return AcceptedDrop(paths) != DropKind::None;
}

void FormLogic::DropPaths(const std::vector<std::string>& paths)
{
    if (const DropKind kind = AcceptedDrop(paths); kind != DropKind::None)
        OpenDropped(paths.front(), kind);
}

void FormLogic::OpenDropped(const std::string& dropped, DropKind kind)
{
    const std::string path = PickerFormOf(dropped);
    if (controls_.ShownTab() == Tab::Patch) {
        if (kind == DropKind::Folder)
            ChoosePatchFolder(path);
        else
            ChoosePatchTarget(path);
    } else {
        if (kind == DropKind::Folder)
            PackChosenFolder(path);
        else
            UnpackArchive(path);
    }
}

void FormLogic::OpenStartPaths(const std::vector<std::string>& paths)
{
    std::string folder;
    std::string archive;
    std::vector<std::string> others;
    // Each path is looked at once.
    for (const std::string& path : paths) {
        const DropKind kind = KindOf(path);
        if (kind == DropKind::Folder && folder.empty())
            folder = path;
        else if (kind == DropKind::Archive && archive.empty())
            archive = path;
        else if (kind == DropKind::None)
            others.push_back(path);
    }
    // The folder first: its listing is an operation, and the archive is
    // chosen once it is over.
    const std::pair<const std::string*, DropKind> chosen[] = {{&folder, DropKind::Folder},
                                                               {&archive, DropKind::Archive}};
    for (const auto& [path, kind] : chosen) {
        if (path->empty())
            continue;
        controls_.ShowTab(Tab::Patch);
        RunHandler([&] { OpenDropped(*path, kind); });
    }
    // The boxes come last, over a window that shows what it could take.
    for (const std::string& path : others) {
        const std::string text = (PathExists(path) ? kNotFolderOrPbo : kNoSuchPath) + path;
        desktop_.ApplicationErrorBox(ApplicationErrorText(text, std::string()));
    }
}

}  // namespace tarnwell
