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
    ExcludeRunLeftovers(scan, archivePath);
    std::erase_if(scan.PackEntries, [&](const PackItem& item) {
        const bool atRoot = item.entry.Name.find(kEntrySeparator) == std::string::npos;
        return atRoot && IsPropertyFileName(item.entry.Name);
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
    // As the packer sees it: a folder must be searchable as well as listable.
    int error = FolderAccessError(folder);
    if (error == 0 && !ListFolder(folder, items))
        error = LastErrorCode();
    if (error != 0) {
        if (listing.UnreadableError == 0) {
            listing.UnreadablePath = folder;
            listing.UnreadableError = error;
        }
        return;
    }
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
        listing.ListedTotalSize += item.size;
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
