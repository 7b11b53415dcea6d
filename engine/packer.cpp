/*
 * Packs a folder into one archive file. CollectPackEntries walks the folder into a PackScan,
 * skipping the target and its backup; leftovers of earlier runs and, when asked, the folder's
 * property files are then removed from the scan, and CheckStorable refuses what the format cannot
 * hold. RunPack writes the header extension, the header and each file's bytes, in scan order,
 * through a BufferedWriter into a ReplacementFile, which is committed only when the run was not
 * cancelled. An optional SHA-1 trailer covers every byte written before it.
 */
#include "engine/packer.h"

#include "engine/block_meter.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/pbo_properties.h"
#include "engine/sha1.h"

#include "engine/platform.h"

#include <algorithm>
#include <limits>

namespace tarnwell {
namespace {

std::string EntryNameOf(const std::string& relativePath)
{
    std::string name = relativePath;
    // The `if constexpr` drops the swap at compile time where both separators are the same,
    // leaving the relative path as the entry name.
    if constexpr (kPathSeparator != kEntrySeparator)
        std::replace(name.begin(), name.end(), kPathSeparator, kEntrySeparator);
    return name;
}

}  // namespace

void CheckStorable(const PackScan& scan)
{
    for (const PackItem& item : scan.PackEntries) {
        // '\' is the archive's separator: stored, it would read back as one.
        // (On Windows it is the path separator and no name holds one.)
        if (kPathSeparator != '\\' &&
            RelativePath(scan.PackBaseFolder, item.sourcePath).find('\\') != std::string::npos)
            throw PboError("Name contains a backslash and cannot be stored in an archive: " + item.sourcePath);
        if (item.entry.Name.size() > kMaxEntryNameLength)
            throw PboError("Name too long to store in an archive (more than 255 bytes): " + item.sourcePath);
        // DataSize is a signed 32-bit field, so 2147483647 bytes passes and 2147483648 throws.
        // Checks run per entry and the first failure throws before anything is written.
        if (item.size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw PboError("File too large to store in an archive (2 GiB or more): " + item.sourcePath);
    }
}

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
        // An empty parent means the archive sits in the current folder. If no identity can be
        // read, Holds matches nothing and no leftover is excluded.
        archiveFolder_ = IdentityOf(parent.empty() ? std::string(".") : parent);
        const std::string archiveName = LastPathSegment(archivePath);
        // For "a.pbo" this gives "a.pbo.tarnwell-", which IsTemporaryFileName pairs with a ".tmp"
        // ending.
        tempPrefix_ = archiveName + ".tarnwell-";
        const std::string stem = LastPathSegment(OutputFolderOf(archivePath));
        // The folder's own name stayed within the file system's limit on a name.
        workPrefix_.assign(1, '.');
        // Room is left for the dot, the mark and six trailing characters: 255 - 1 - 16 - 6 = 232
        // bytes of the stem at most, matching the exact length IsWorkFolderName expects.
        workPrefix_.append(CutToBytes(stem, kMaxNameBytes - 1 - kWorkMark.size() - 6));
        workPrefix_.append(kWorkMark);
    }

    // The file is one of them, or lies in such a folder.
    bool Holds(const std::string& sourceFolder, const PackItem& item) const
    {
        if (!archiveFolder_)
            return false;
        // Walks the item's path one segment at a time, tracking the folder that holds each
        // segment.
        const std::string relative = RelativePath(sourceFolder, item.sourcePath);
        std::string folder = sourceFolder;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = relative.find(kPathSeparator, start);
            // With end at npos, substr takes the rest of the path, which is the file's own name.
            const std::string name = relative.substr(start, end == std::string::npos ? end : end - start);
            const bool last = end == std::string::npos;
            // Only the last segment is tested as a temporary file. Earlier segments are tested as
            // hidden or work folders. Either counts only when its holding folder is the archive's
            // folder by identity, so a same-named file deeper in the tree is kept.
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
    static bool IsRunName(const std::string& name) { return IsRunLeftoverName(name); }

    bool IsTemporaryFileName(const std::string& name) const
    {
        if (IsRunName(name))
            return true;
        // The length test leaves at least one character between the prefix and ".tmp".
        return name.size() > tempPrefix_.size() + 4 && name.compare(0, tempPrefix_.size(), tempPrefix_) == 0 &&
               name.compare(name.size() - 4, 4, ".tmp") == 0;
    }

    bool IsWorkFolderName(const std::string& name) const
    {
        // The name must be the prefix followed by exactly six characters.
        return name.size() == workPrefix_.size() + 6 && name.compare(0, workPrefix_.size(), workPrefix_) == 0;
    }

    std::optional<FileIdentity> archiveFolder_;
    std::string tempPrefix_;
    std::string workPrefix_;
};

}  // namespace

void ExcludeRunLeftovers(PackScan& scan, const std::string& target)
{
    const RunLeftovers leftovers(target);
    // Runs after the scan, so it filters collected entries, unlike ExcludeTargetAndBackup.
    std::erase_if(scan.PackEntries,
                  [&](const PackItem& item) { return leftovers.Holds(scan.PackBaseFolder, item); });
}

void ExcludeTargetAndBackup(PackScan& scan, const std::string& target)
{
    // Must run before CollectPackEntries, which skips these identities. A path with no readable
    // identity, such as a missing backup, adds nothing.
    for (const std::string& path : {target, BackupPathOf(target)})
        if (const auto identity = IdentityOf(path))
            scan.excluded.push_back(*identity);
}

void MakeSourcesWritable(const std::vector<PackItem>& items)
{
    for (const PackItem& item : items) {
        // Links are left untouched.
        if (!item.isLink)
            MakeSourceWritable(item.sourcePath, item.permissions, item.identity);
    }
}

namespace {

[[noreturn]] void ThrowChangedWhilePacking(const std::string& path)
{
    throw PboError("File changed while it was being packed: " + path);
}

}  // namespace

void WriteSha1Trailer(BufferedWriter& writer, Sha1& digest)
{
    // Flushing first lets pending bytes pass through the digest before hashing is switched off.
    // The zero byte and the sum that follow are not hashed.
    writer.Flush();
    writer.HashInto(nullptr);
    const Sha1Digest sum = digest.Finish();
    const std::byte zero{0};
    writer.Write(&zero, 1);
    writer.Write(sum.data(), sum.size());
}

bool CopySource(const PackItem& item, BufferedWriter& writer, BlockMeter& meter)
{
    // In-memory bytes are copied in kCopyBlockSize pieces, checking for a cancel before each.
    if (item.bytes) {
        const std::string& bytes = *item.bytes;
        for (std::size_t at = 0; at < bytes.size(); at += kCopyBlockSize) {
            if (CancelRequested())
                return false;
            const std::size_t take = std::min(kCopyBlockSize, bytes.size() - at);
            writer.Write(reinterpret_cast<const std::byte*>(bytes.data()) + at, take);
            meter.BlockDone(take);
        }
        if (CancelRequested())
            return false;
        meter.BlockDone(0);
        return true;
    }
    File source(item.sourcePath, File::Mode::Read);
    std::uint64_t copied = 0;
    std::size_t inBlock = 0;
    for (;;) {
        // Reads straight into the writer's buffer, then commits in pieces so the meter sees whole
        // blocks and a cancel is checked at each block start.
        auto space = writer.Space(kCopyBlockSize);
        std::size_t got = source.ReadSome(space.data(), space.size());
        if (got == 0)
            break;
        std::size_t offset = 0;
        while (offset < got) {
            if (inBlock == 0 && CancelRequested())
                return false;
            std::size_t take = std::min(got - offset, kCopyBlockSize - inBlock);
            // The file grew past its scanned size. The throw comes before the extra bytes are
            // committed.
            if (copied + take > item.size)
                ThrowChangedWhilePacking(item.sourcePath);
            writer.Commit(take);
            offset += take;
            inBlock += take;
            copied += take;
            if (inBlock == kCopyBlockSize) {
                meter.BlockDone(kCopyBlockSize);
                inBlock = 0;
            }
        }
    }
    if (inBlock > 0)
        meter.BlockDone(inBlock);
    if (CancelRequested())
        return false;
    // The final zero-length report stands for the read that found the end.
    meter.BlockDone(0);  // the read that found the end
    // The file shrank since the scan.
    if (copied != item.size)
        ThrowChangedWhilePacking(item.sourcePath);
    return true;
}

namespace {

// The header extension to write: the one given, or the one that holds the
// folder's properties with the overrides set over them. The folder's
// property files leave the scan's entries.
std::vector<std::byte> HeaderExtensionOf(const std::string& folder, PackScan& scan, const PackOptions& options)
{
    FolderProperties given;
    if (options.folderProperties) {
        given = ReadFolderProperties(folder);
        std::erase_if(scan.PackEntries, [&given](const PackItem& item) {
            return std::find(given.fileNames.begin(), given.fileNames.end(), item.entry.Name) != given.fileNames.end();
        });
    }
    // With no properties found and no overrides, the given extension is used as is. Otherwise it
    // is ignored and rebuilt from the properties.
    if (!given.found && options.propertyOverrides.empty())
        return options.headerExtension;
    for (const PboProperty& p : options.propertyOverrides)
        SetProperty(given.properties, p.key, p.value);
    // Only overrides are checked here.
    if (!options.propertyOverrides.empty())
        CheckProperties(given.properties, "the properties given");
    return BuildHeaderExtension(given.properties);
}

PackOutcome RunPack(const std::string& folderPath, const std::string& target, OperationDisplay& display,
                    const PackOptions& options)
{
    // Called only for its refusal; the result is unused.
    OutputFolderOf(target);  // refuses a target that is not a ".pbo" file
    CheckTargetReplaceable(target, options.createBackups);
    const std::string folder = WithoutTrailingSeparators(folderPath);
    PackOutcome outcome;

    // Clears any cancel left from an earlier run.
    CancelFlag = 0;
    display.SetResultVisible(false);
    display.SetStatus("Preparing...");
    display.SetStatusVisible(true);

    PackScan scan;
    scan.PackBaseFolder = folder;
    scan.display = &display;
    ExcludeTargetAndBackup(scan, target);
    // Order matters: leftovers and property files are removed from the collected list, then
    // transformEntries may change it, and only the final list is checked and made writable.
    CollectPackEntries(folder, scan);
    ExcludeRunLeftovers(scan, target);
    const std::vector<std::byte> extension = HeaderExtensionOf(folder, scan, options);
    if (options.transformEntries)
        options.transformEntries(scan, ExtensionProperties(extension));
    CheckStorable(scan);
    MakeSourcesWritable(scan.PackEntries);

    std::vector<TPboEntry> entries;
    entries.reserve(scan.PackEntries.size());
    std::uint64_t sum = 0;
    for (const PackItem& item : scan.PackEntries) {
        entries.push_back(item.entry);
        // The sum of sizes is the progress maximum.
        sum += item.size;
    }

    // Bytes go to the replacement's file, and only Commit puts it at the target. A cancelled run
    // never commits.
    ReplacementFile replacement(target);
    File& archive = replacement.file();
    KeepPermissionsOf(target, archive);
    BufferedWriter writer(archive);
    const bool sha1Trailer = WritesSha1Trailer(options.sha1Trailer, extension);
    Sha1 digest;
    // Hashing starts before the extension, so the digest covers extension, header and data.
    if (sha1Trailer)
        writer.HashInto(&digest);
    if (!extension.empty())
        writer.Write(extension.data(), extension.size());
    const std::vector<std::byte> header = BuildHeader(entries);
    writer.Write(header.data(), header.size());

    display.SetProgressMax(sum);
    display.SetProgress(0);
    BlockMeter meter(display);
    bool cancelled = false;
    for (const PackItem& item : scan.PackEntries) {
        if (CancelRequested()) {
            display.SetProgress(0);
            cancelled = true;
            break;
        }
        display.SetStatus("Packing " + item.entry.Name);
        if (!CopySource(item, writer, meter)) {
            display.SetProgress(0);
            cancelled = true;
        }
        // An entry cancelled mid-copy still counts: a cancel during the third file leaves
        // filesPacked at 3.
        ++outcome.filesPacked;
        if (cancelled)
            break;
    }
    outcome.bytesWritten = meter.Total();
    // A Cancel handled by the last event pump (or during the scan of a
    // folder without files) still counts: nothing is put in place after it.
    if (!cancelled && CancelRequested()) {
        display.SetProgress(0);
        cancelled = true;
    }

    if (!cancelled) {
        if (sha1Trailer)
            WriteSha1Trailer(writer, digest);
        writer.Flush();
        replacement.Commit(options.createBackups ? BackupPathOf(target) : std::string());
    }

    display.SetStatusVisible(false);
    display.SetResult("Packed files: " + std::to_string(outcome.filesPacked) + "\tTotal size: " +
                      std::to_string(outcome.bytesWritten) + " bytes");
    display.SetResultVisible(true);
    if (cancelled) {
        outcome.cancelled = true;
        // Replaces the totals set just above.
        display.SetResult("Packing canceled");
        display.SetResultVisible(true);
    }
    return outcome;
}

}  // namespace

void CollectPackEntries(const std::string& folder, PackScan& scan)
{
    std::vector<FolderItem> items;
    // A folder must be searchable as well as listable, or its files would
    // be passed over unseen.
    int error = FolderAccessError(folder);
    // The listed root is used once, for the base folder only, then cleared so recursion lists its
    // own folders.
    if (error == 0 && scan.listedRoot && folder == scan.PackBaseFolder) {
        items = *scan.listedRoot;
        scan.listedRoot = nullptr;
    } else if (error == 0 && !ListFolder(folder, items)) {
        error = LastErrorCode();
    }
    if (error != 0) {
        // A missing base folder packs nothing. A missing subfolder throws.
        if (folder == scan.PackBaseFolder && IsMissingPathError(error))
            return;  // nothing to pack: the archive holds no entries
        ThrowIoError(error, folder);
    }
    for (const FolderItem& item : items) {
        std::string full = JoinPath(folder, item.name);
        if (item.kind == ItemKind::Folder) {
            // Folder links are not followed.
            if (!item.isLink)
                CollectPackEntries(full, scan);
            continue;
        }
        if (item.kind != ItemKind::File)
            continue;
        if (std::find(scan.excluded.begin(), scan.excluded.end(), item.identity) != scan.excluded.end())
            continue;
        if (const int readError = FileReadAccessError(full))
            ThrowIoError(readError, full);
        PackItem packed;
        packed.entry.Name = EntryNameOf(RelativePath(scan.PackBaseFolder, full));
        // Keeps the low 32 bits. CheckStorable later refuses sizes that do not fit.
        packed.entry.DataSize = static_cast<std::int32_t>(item.size & 0xFFFFFFFFu);
        packed.sourcePath = std::move(full);
        packed.size = item.size;
        packed.permissions = item.permissions;
        packed.isLink = item.isLink;
        packed.identity = item.identity;
        scan.PackEntries.push_back(std::move(packed));
        // Lets the window handle messages after each file found during a long scan.
        if (scan.display)
            scan.display->ProcessMessages();
    }
}

std::string BackupPathOf(const std::string& target)
{
    // "a.pbo" becomes "a.pbo.bak".
    return target + ".bak";
}

void CheckTargetReplaceable(const std::string& target, bool createBackups)
{
    RefuseUnlessRegularFileOrMissing(target);
    // The backup path is checked only when there is a target to back up.
    if (createBackups && PathExists(target))
        RefuseUnlessRegularFileOrMissing(BackupPathOf(target));
}

PackOutcome PackFolder(const std::string& folder, const std::string& target, OperationDisplay& display,
                       const PackOptions& options)
{
    return RunPack(folder, target, display, options);
}

}  // namespace tarnwell
