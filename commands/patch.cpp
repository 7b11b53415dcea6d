#include "commands/patch.h"

#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/platform.h"
#include "engine/unpacker.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace tarnwell {
namespace {

constexpr char kWorkFolderMark[] = ".tarnwell-patch-";
constexpr std::size_t kMaxNameBytes = 255;

// Creates the work folder: a new, empty, hidden folder beside the archive
// whose name no existing file or folder has.
std::string MakeWorkFolder(const std::string& archivePath)
{
    std::optional<std::string> made = MakeUniqueFolder(WorkFolderPatternOf(archivePath));
    if (!made) {
        const std::string folder = ParentFolderOf(archivePath);
        ThrowLastIoError(folder.empty() ? std::string(".") : folder);
    }
    return *made;
}

// Files of the folder tree are removed one by one, as DeleteFolderTree does
// ("Could not delete " for one that stays); its folders are gathered by depth.
void RemoveFiles(const std::string& folder, std::size_t depth, std::vector<std::vector<std::string>>& folders,
                 MessageSink& messages)
{
    if (folders.size() <= depth)
        folders.resize(depth + 1);
    folders[depth].push_back(folder);
    std::vector<FolderItem> items;
    if (!ListFolder(folder, items))
        return;
    for (const FolderItem& item : items) {
        const std::string full = JoinPath(folder, item.name);
        if (item.kind == ItemKind::Folder && !item.isLink)
            RemoveFiles(full, depth + 1, folders, messages);
        else if (DeleteFileAt(full) != 0)
            messages.ShowMessage("Could not delete " + full);
    }
}

// Removes the emptied folders, deepest first. Removing a folder can wait on
// the file system's journal many times longer than it works, and the waits
// of folders removed at once overlap, so each level's folders are removed by
// several threads. A folder that cannot be removed is passed over silently.
void RemoveFolders(const std::vector<std::vector<std::string>>& folders)
{
    constexpr std::size_t kRemovers = 8;
    for (auto level = folders.rbegin(); level != folders.rend(); ++level) {
        std::atomic<std::size_t> next{0};
        auto remove = [&] {
            for (std::size_t i = next++; i < level->size(); i = next++)
                RemoveEmptyFolder((*level)[i]);
        };
        std::vector<std::thread> removers;
        try {
            for (std::size_t i = 1; i < std::min(kRemovers, level->size()); ++i)
                removers.emplace_back(remove);
        } catch (const std::system_error&) {
            // fewer threads: this one removes what they would have
        }
        remove();
        for (std::thread& remover : removers)
            remover.join();
    }
}

// The work folder with everything in it. Only this program writes there, and
// no link in it is followed.
void RemoveWorkFolder(const std::string& folder, MessageSink& messages)
{
    if (!IsRealFolder(folder))
        return;
    std::vector<std::vector<std::string>> folders;
    RemoveFiles(folder, 0, folders, messages);
    RemoveFolders(folders);
}

// Removes the work folder however the patch ends.
class WorkFolderGuard {
public:
    WorkFolderGuard(std::string path, MessageSink& messages) : path_(std::move(path)), messages_(messages) {}
    ~WorkFolderGuard()
    {
        try {
            Remove();
        } catch (...) {
            // a message box that failed while an error is on its way out
        }
    }
    WorkFolderGuard(const WorkFolderGuard&) = delete;
    WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

    void Remove()
    {
        if (path_.empty())
            return;
        std::string path = std::move(path_);
        path_.clear();
        RemoveWorkFolder(path, messages_);
    }

private:
    std::string path_;
    MessageSink& messages_;
};

// Passes everything to the display it wraps but keeps the progress at or
// below the maximum, so a copy of more files than were listed leaves the bar
// full.
class ClampedProgress : public OperationDisplay {
public:
    explicit ClampedProgress(OperationDisplay& inner) : inner_(inner) {}
    void ShowMessage(const std::string& text) override { inner_.ShowMessage(text); }
    void SetStatus(const std::string& text) override { inner_.SetStatus(text); }
    void SetStatusVisible(bool visible) override { inner_.SetStatusVisible(visible); }
    void SetProgressMax(std::uint64_t max) override
    {
        max_ = max;
        inner_.SetProgressMax(max);
    }
    void SetProgress(std::uint64_t position) override { inner_.SetProgress(std::min(position, max_)); }
    void SetResult(const std::string& text) override { inner_.SetResult(text); }
    void SetResultVisible(bool visible) override { inner_.SetResultVisible(visible); }
    void ProcessMessages() override { inner_.ProcessMessages(); }

private:
    OperationDisplay& inner_;
    std::uint64_t max_ = 0;
};

using Identity = FileIdentity;

// One run of the copy phase.
struct CopyRun {
    std::string sourceFolder;  // PatchSourceFolder: lines and targets are relative to it
    std::string workFolder;
    OperationDisplay& display;
    PatchHost& host;
    std::vector<Identity> passedOver;      // the archive, its backup, the work folder, the property files
    std::optional<Identity> archiveFolder;  // where temporary files of a run stand
    std::string tempPrefix;                 // archive name + ".tarnwell-" (earlier versions)
    std::string workPrefix;                 // "." + archive name less ".pbo" + ".tarnwell-patch-"
    std::uint64_t copied = 0;

    bool PassedOver(const Identity& identity) const
    {
        return std::find(passedOver.begin(), passedOver.end(), identity) != passedOver.end();
    }

    // A file or folder that a run of this program made beside the archive:
    // the packer's temporary file or a patch's work folder.
    bool IsRunTemporary(const std::string& name, const std::optional<Identity>& folder, bool isFolder) const
    {
        if (!folder || !archiveFolder || *folder != *archiveFolder)
            return false;
        if (isFolder)
            return name.size() == workPrefix.size() + 6 && name.compare(0, workPrefix.size(), workPrefix) == 0;
        // The packer's ".tarnwell-XXXXXX", and "NAME.pbo.tarnwell-PID-N.tmp"
        // of earlier versions.
        if (name.size() == 16 && name.compare(0, 10, ".tarnwell-") == 0)
            return true;
        return name.size() > tempPrefix.size() + 4 && name.compare(0, tempPrefix.size(), tempPrefix) == 0 &&
               name.compare(name.size() - 4, 4, ".tmp") == 0;
    }
};

void CopyWalk(const std::string& folder, CopyRun& run)
{
    std::vector<FolderItem> items;
    if (ListFolder(folder, items)) {
        const std::optional<Identity> here = IdentityOf(folder);
        for (const FolderItem& item : items) {
            const std::string full = JoinPath(folder, item.name);
            if (item.kind == ItemKind::Folder) {
                if (item.isLink)
                    continue;
                const std::optional<Identity> identity = IdentityOf(full);
                if (identity && run.PassedOver(*identity))
                    continue;
                if (run.IsRunTemporary(item.name, here, true))
                    continue;
                CopyWalk(full, run);
                continue;
            }
            if (item.kind != ItemKind::File)
                continue;
            if (run.PassedOver(item.identity) || run.IsRunTemporary(item.name, here, false))
                continue;
            if (!item.isLink)  // a link's target may lie anywhere: leave it as it is
                MakeSourceWritable(full, item.permissions, item.identity);
            if (CancelRequested()) {
                run.display.SetProgress(0);
                break;
            }
            // A file that cannot be read ends the run, as in the pack: the
            // archive would otherwise keep the old file as if patched.
            if (const int readError = FileReadAccessError(full))
                ThrowIoError(readError, full);
            const std::string relativeFolder = RelativePath(run.sourceFolder, folder);
            const std::string targetFolder = relativeFolder.empty() ? run.workFolder + kPathSeparator
                                                                    : JoinPath(run.workFolder, relativeFolder);
            if (!IsFolder(targetFolder)) {
                std::error_code error;
                std::filesystem::create_directories(targetFolder, error);
                if (error || !IsFolder(targetFolder))
                    throw TarnwellError("Cannot create " + targetFolder);
            }
            run.display.SetStatus("Copying " + full);
            run.display.SetStatusVisible(true);
            run.host.CopyFile(full, JoinPath(run.workFolder, RelativePath(run.sourceFolder, full)));
            run.display.SetProgress(++run.copied);
            run.display.ProcessMessages();
        }
    }
    run.display.SetStatusVisible(false);
}

PatchResult Canceled(OperationDisplay& display, WorkFolderGuard& workFolder)
{
    workFolder.Remove();
    display.SetResult("Patching canceled");
    display.SetResultVisible(true);
    return PatchResult::Canceled;
}

}  // namespace

bool IsRootFolder(const std::string& chosenFolder)
{
    return !chosenFolder.empty() && (chosenFolder.back() == kPathSeparator || chosenFolder.back() == '/');
}

void ListFolderFiles(const std::string& folder, PatchListing& listing, const std::function<void()>& processMessages)
{
    std::vector<FolderItem> items;
    if (!ListFolder(folder, items))
        return;
    for (const FolderItem& item : items) {
        const std::string full = JoinPath(folder, item.name);
        if (item.kind == ItemKind::Folder) {
            if (!item.isLink)
                ListFolderFiles(full, listing, processMessages);
            continue;
        }
        if (item.kind != ItemKind::File)
            continue;
        if (!item.isLink)
            MakeSourceWritable(full, item.permissions, item.identity);
        listing.lines.push_back(RelativePath(listing.PatchSourceFolder, full));
        const auto low = static_cast<std::uint32_t>(item.size & 0xFFFFFFFFu);
        listing.ListedTotalSize =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(listing.ListedTotalSize) + low);
        listing.ListedFileCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(listing.ListedFileCount) + 1u);
        if (processMessages)
            processMessages();
    }
}

std::optional<std::string> PatchRefusal(std::size_t listedLineCount, const std::string& chosenArchiveText)
{
    if (listedLineCount == 0)
        return "Nothing to patch!";
    if (chosenArchiveText.size() < 2)
        return "You must select file for patching!";
    return std::nullopt;
}

std::string WorkFolderPatternOf(const std::string& archivePath)
{
    const std::string stem = LastPathSegment(OutputFolderOf(archivePath));
    // The folder's own name must stay within the file system's limit on a name.
    const std::size_t room = kMaxNameBytes - 1 - (sizeof(kWorkFolderMark) - 1) - 6;
    return ParentFolderOf(archivePath) + "." + CutToBytes(stem, room) + kWorkFolderMark + "XXXXXX";
}

void CopyPatchFiles(const std::string& sourceFolder, const std::string& workFolder, const std::string& archivePath,
                    OperationDisplay& display, PatchHost& host)
{
    CopyRun run{WithoutTrailingSeparators(sourceFolder), workFolder, display, host, {}, {}, {}, {}, 0};
    for (const std::string& path : {archivePath, BackupPathOf(archivePath), workFolder})
        if (auto identity = IdentityOf(path))
            run.passedOver.push_back(*identity);
    // The source folder's property files give the archive's properties; they
    // are never stored as entries.
    std::vector<FolderItem> rootItems;
    if (ListFolder(run.sourceFolder, rootItems))
        for (const FolderItem& item : rootItems)
            if (item.kind == ItemKind::File && IsPropertyFileName(item.name))
                run.passedOver.push_back(item.identity);
    const std::string parent = ParentFolderOf(archivePath);
    run.archiveFolder = IdentityOf(parent.empty() ? std::string(".") : parent);
    const std::string archiveName = LastPathSegment(archivePath);
    run.tempPrefix = archiveName + ".tarnwell-";
    const std::string pattern = LastPathSegment(WorkFolderPatternOf(archivePath));
    run.workPrefix = pattern.substr(0, pattern.size() - 6);
    CopyWalk(run.sourceFolder, run);
}

PatchResult PatchPbo(const std::string& archivePath, const std::string& sourceFolder, std::size_t listedLineCount,
                     OperationDisplay& display, PatchHost& host, const PatchOptions& options)
{
    CancelFlag = 0;
    display.SetResultVisible(false);
    OutputFolderOf(archivePath);  // refuses a path that is not a ".pbo" file
    if (!IdentityOf(archivePath))
        ThrowLastIoError(archivePath);
    if (IsFolder(archivePath))
        ThrowIoError(FolderAsFileErrorCode(), archivePath);
    // A linked archive or backup would be refused by the pack at the end.
    CheckTargetReplaceable(archivePath, options.createBackups);

    // Property files in the source folder replace the archive's properties;
    // what they hold is refused before anything is made.
    const FolderProperties newProperties = ReadFolderProperties(WithoutTrailingSeparators(sourceFolder));

    const std::string workFolder = MakeWorkFolder(archivePath);
    WorkFolderGuard guard(workFolder, display);

    // Unpack phase.
    const UnpackOutcome unpacked = UnpackPboForPatch(archivePath, workFolder, display);
    if (CancelRequested() || unpacked.cancelled || unpacked.stoppedEarly)
        return Canceled(display, guard);
    if (!IsFolder(workFolder)) {
        host.ErrorBox("Directory doesn't exist: " + workFolder + "\n\r" + "Patching canceled.");
        return Canceled(display, guard);
    }

    // Copy phase.
    ClampedProgress copyDisplay(display);
    copyDisplay.SetProgress(0);
    copyDisplay.SetProgressMax(listedLineCount);
    CopyPatchFiles(sourceFolder, workFolder, archivePath, copyDisplay, host);
    if (CancelRequested())
        return Canceled(display, guard);

    // Pack phase: the archive gets back its own header extension, or the
    // source folder's properties, and its trailer, or a new one where the
    // header has a prefix. The work folder's files are all entries, whatever
    // their names.
    PackOptions packOptions;
    packOptions.createBackups = options.createBackups;
    packOptions.headerExtension =
        newProperties.found ? BuildHeaderExtension(newProperties.properties) : unpacked.headerExtension;
    packOptions.sha1Trailer = unpacked.sha1Trailer ? Sha1Trailer::Always : Sha1Trailer::IfPrefixed;
    packOptions.folderProperties = false;
    const PackOutcome packed = PackFolderForPatch(workFolder, archivePath, display, packOptions);
    if (packed.cancelled)  // a Cancel after the commit comes too late: the archive is patched
        return Canceled(display, guard);

    guard.Remove();
    display.SetResult("Pbo successfully patched");
    display.SetResultVisible(true);
    return PatchResult::Patched;
}

}  // namespace tarnwell
