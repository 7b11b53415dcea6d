#include "commands/patch.h"

#include "engine/archive_update.h"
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

#include <algorithm>
#include <string_view>
#include <utility>

namespace tarnwell {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// Files and folders that runs of this program leave beside an archive, which
// a chosen folder that holds the archive must not bring into it: the
// packer's temporary file (".tarnwell-XXXXXX", and "NAME.pbo.tarnwell-PID-N.tmp"
// of earlier versions), the hidden folder of an unpack that was killed (also
// ".tarnwell-XXXXXX", beside the archive's folder) and the work folder of
// earlier versions' patches (".NAME.tarnwell-patch-XXXXXX").
class RunLeftovers {
public:
    explicit RunLeftovers(const std::string& archivePath)
    {
        const std::string parent = ParentFolderOf(archivePath);
        archiveFolder_ = IdentityOf(parent.empty() ? std::string(".") : parent);
        const std::string archiveName = LastPathSegment(archivePath);
        tempPrefix_ = archiveName + ".tarnwell-";
        const std::string stem = LastPathSegment(OutputFolderOf(archivePath));
        // The folder's own name stayed within the file system's limit on a name.
        workPrefix_.assign(1, '.');
        workPrefix_.append(CutToBytes(stem, kMaxNameBytes - 1 - kWorkMark.size() - 6));
        workPrefix_.append(kWorkMark);
    }

    // The file is one of them, or lies in such a folder.
    bool Holds(const std::string& sourceFolder, const PackItem& item) const
    {
        if (!archiveFolder_)
            return false;
        const std::string relative = RelativePath(sourceFolder, item.sourcePath);
        std::string folder = sourceFolder;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = relative.find(kPathSeparator, start);
            const std::string name = relative.substr(start, end == std::string::npos ? end : end - start);
            const bool last = end == std::string::npos;
            const bool left = last ? IsTemporaryFileName(name) : IsRunName(name) || IsWorkFolderName(name);
            if (left && IdentityOf(folder) == archiveFolder_)
                return true;
            if (last)
                return false;
            folder = JoinPath(folder, name);
            start = end + 1;
        }
    }

private:
    static constexpr std::string_view kWorkMark = ".tarnwell-patch-";

    // The random name of the packer's temporary file and of an unpack's
    // hidden folder.
    static bool IsRunName(const std::string& name)
    {
        return name.size() == 16 && name.compare(0, 10, ".tarnwell-") == 0;
    }

    bool IsTemporaryFileName(const std::string& name) const
    {
        if (IsRunName(name))
            return true;
        return name.size() > tempPrefix_.size() + 4 && name.compare(0, tempPrefix_.size(), tempPrefix_) == 0 &&
               name.compare(name.size() - 4, 4, ".tmp") == 0;
    }

    bool IsWorkFolderName(const std::string& name) const
    {
        return name.size() == workPrefix_.size() + 6 && name.compare(0, workPrefix_.size(), workPrefix_) == 0;
    }

    std::optional<FileIdentity> archiveFolder_;
    std::string tempPrefix_;
    std::string workPrefix_;
};

// The chosen files, as the packer's scan finds them: every file below the
// folder but the archive, its backup, what runs of this program left beside
// the archive and the property files at the folder's root. A folder or file
// that cannot be read ends the run with its error; names and sizes that an
// archive cannot store are refused.
// The folder is walked once: its root as the properties' reading listed it
// (listedRoot, when it could), the rest as the scan meets it.
std::vector<PackItem> ChosenFiles(const std::string& sourceFolder, const std::string& archivePath,
                                  OperationDisplay& display, const std::vector<FolderItem>* listedRoot)
{
    PackScan scan;
    scan.PackBaseFolder = sourceFolder;
    scan.display = &display;
    scan.listedRoot = listedRoot;
    ExcludeTargetAndBackup(scan, archivePath);
    CollectPackEntries(sourceFolder, scan);
    const RunLeftovers leftovers(archivePath);
    std::erase_if(scan.PackEntries, [&](const PackItem& item) {
        const bool atRoot = item.entry.Name.find(kEntrySeparator) == std::string::npos;
        return (atRoot && IsPropertyFileName(item.entry.Name)) || leftovers.Holds(sourceFolder, item);
    });
    CheckStorable(scan);
    MakeSourcesWritable(scan.PackEntries);
    return std::move(scan.PackEntries);
}

PatchOutcome Canceled(OperationDisplay& display)
{
    display.SetStatusVisible(false);
    display.SetResult("Patching canceled");
    display.SetResultVisible(true);
    return PatchOutcome{PatchResult::Canceled, 0};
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

std::string MergedDuplicatesText(std::size_t count)
{
    return "Merged " + std::to_string(count) + (count == 1 ? " duplicate entry" : " duplicate entries") +
           ": each name (letter case aside) is kept once, under its first spelling, with the bytes of its last copy.";
}

PatchOutcome PatchPbo(const std::string& archivePath, const std::string& sourceFolderPath, OperationDisplay& display,
                      PatchHost& host, const PatchOptions& options)
{
    CancelFlag = 0;
    display.SetResultVisible(false);
    OutputFolderOf(archivePath);  // refuses a path that is not a ".pbo" file
    if (!IdentityOf(archivePath))
        ThrowLastIoError(archivePath);
    if (IsFolder(archivePath))
        ThrowIoError(FolderAsFileErrorCode(), archivePath);
    // A linked archive or backup is refused before any work.
    CheckTargetReplaceable(archivePath, options.createBackups);
    const std::string sourceFolder = WithoutTrailingSeparators(sourceFolderPath);

    // Property files in the source folder replace the archive's properties;
    // what they hold is refused before anything is read.
    const FolderProperties newProperties = ReadFolderProperties(sourceFolder);

    display.SetStatus("Initialization...");
    display.SetStatusVisible(true);
    OldArchive old = OpenOldArchive(archivePath);
    display.ProcessMessages();
    if (CancelRequested())
        return Canceled(display);

    display.SetStatus("Preparing...");
    std::vector<PackItem> files = ChosenFiles(sourceFolder, archivePath, display,
                                              newProperties.rootItems ? &*newProperties.rootItems : nullptr);
    if (CancelRequested())
        return Canceled(display);
    if (files.empty() && !newProperties.found) {
        display.SetStatusVisible(false);
        host.ErrorBox("Nothing to patch!");
        return PatchOutcome{PatchResult::NothingToPatch, 0};
    }
    const UpdatePlan plan = PlanUpdate(old.header, std::move(files));

    UpdateOptions update;
    update.createBackups = options.createBackups;
    update.headerExtension =
        newProperties.found ? BuildHeaderExtension(newProperties.properties) : old.header.extension;
    // A trailer where the archive had one, or where its header has a prefix.
    update.sha1Trailer = WritesSha1Trailer(old.sha1Trailer ? Sha1Trailer::Always : Sha1Trailer::IfPrefixed,
                                           update.headerExtension);
    const PackOutcome written = WriteUpdatedArchive(old, plan, display, update);
    if (written.cancelled)
        return Canceled(display);

    display.SetResult("Pbo successfully patched");
    display.SetResultVisible(true);
    return PatchOutcome{PatchResult::Patched, plan.mergedDuplicates};
}

}  // namespace tarnwell
