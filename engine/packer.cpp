#include "engine/packer.h"

#include "engine/block_meter.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/sha1.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {
namespace {

// Deletes the temporary archive unless the run got as far as renaming it.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void Release() { path_.clear(); }

private:
    std::string path_;
};

std::string TempPathFor(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    return target + ".tarnwell-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}


void ExcludeIfPresent(PackScan& scan, const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        scan.excluded.emplace_back(st.st_dev, st.st_ino);
}

std::string EntryNameOf(const std::string& relativePath)
{
    std::string name = relativePath;
    if constexpr (kPathSeparator != kEntrySeparator)
        std::replace(name.begin(), name.end(), kPathSeparator, kEntrySeparator);
    return name;
}

// Everything the packer refuses, checked before anything is written.
void CheckStorable(const std::vector<PackItem>& items)
{
    for (const PackItem& item : items) {
        if (item.entry.Name.size() > kMaxEntryNameLength)
            throw PboError("Name too long to store in an archive (more than 255 bytes): " + item.sourcePath);
        if (item.size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw PboError("File too large to store in an archive (2 GiB or more): " + item.sourcePath);
    }
}

[[noreturn]] void ThrowChangedWhilePacking(const std::string& path)
{
    throw PboError("File changed while it was being packed: " + path);
}

// Copies one source file into the archive: blocks of up to 8,192 bytes until
// a read delivers nothing, looking at the cancel flag before each block.
// Returns false when cancelled.
bool CopySource(const PackItem& item, BufferedWriter& writer, BlockMeter& meter)
{
    File source(item.sourcePath, File::Mode::Read);
    std::uint64_t copied = 0;
    std::size_t inBlock = 0;
    for (;;) {
        auto space = writer.Space(kCopyBlockSize);
        std::size_t got = source.ReadSome(space.data(), space.size());
        if (got == 0)
            break;
        std::size_t offset = 0;
        while (offset < got) {
            if (inBlock == 0 && CancelRequested())
                return false;
            std::size_t take = std::min(got - offset, kCopyBlockSize - inBlock);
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
    meter.BlockDone(0);  // the read that found the end
    if (copied != item.size)
        ThrowChangedWhilePacking(item.sourcePath);
    return true;
}

// Puts the finished archive in place, keeping the old one as its backup when
// asked to. Returns only when the target holds the new archive.
void ReplaceTarget(const std::string& tempPath, const std::string& target, bool createBackups)
{
    const std::string backup = BackupPathOf(target);
    bool backedUp = false;
    struct stat st {};
    if (createBackups && ::stat(target.c_str(), &st) == 0)
        backedUp = ::rename(target.c_str(), backup.c_str()) == 0;
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        int error = errno;
        if (backedUp)
            ::rename(backup.c_str(), target.c_str());
        ThrowIoError(error, target);
    }
}

PackOutcome RunPack(const std::string& folderPath, const std::string& target, OperationDisplay& display,
                    const PackOptions& options)
{
    OutputFolderOf(target);  // refuses a target that is not a ".pbo" file
    const std::string folder = WithoutTrailingSeparators(folderPath);
    PackOutcome outcome;

    CancelFlag = 0;
    display.SetResultVisible(false);
    display.SetStatus("Preparing...");
    display.SetStatusVisible(true);

    PackScan scan;
    scan.PackBaseFolder = folder;
    scan.display = &display;
    ExcludeIfPresent(scan, target);
    ExcludeIfPresent(scan, BackupPathOf(target));
    CollectPackEntries(folder, scan);
    CheckStorable(scan.PackEntries);

    std::vector<TPboEntry> entries;
    entries.reserve(scan.PackEntries.size());
    std::uint64_t sum = 0;
    for (const PackItem& item : scan.PackEntries) {
        entries.push_back(item.entry);
        sum += item.size;
    }

    struct stat old {};
    const bool targetExists = ::stat(target.c_str(), &old) == 0;
    const std::string tempPath = TempPathFor(target);
    File archive(tempPath, File::Mode::CreateNew);
    TempFileGuard guard(tempPath);
    if (targetExists)
        archive.SetPermissions(old.st_mode & 07777);
    BufferedWriter writer(archive);
    Sha1 digest;
    if (options.sha1Trailer)
        writer.HashInto(&digest);
    if (!options.headerExtension.empty())
        writer.Write(options.headerExtension.data(), options.headerExtension.size());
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
        ++outcome.filesPacked;
        if (cancelled)
            break;
    }
    outcome.bytesWritten = meter.Total();

    if (!cancelled) {
        if (options.sha1Trailer) {
            writer.Flush();
            writer.HashInto(nullptr);
            const Sha1Digest sum = digest.Finish();
            const std::byte zero{0};
            writer.Write(&zero, 1);
            writer.Write(sum.data(), sum.size());
        }
        writer.Flush();
        archive.Close();
        ReplaceTarget(tempPath, target, options.createBackups);
        guard.Release();
    }

    display.SetStatusVisible(false);
    display.SetResult("Packed files: " + std::to_string(outcome.filesPacked) + "\tTotal size: " +
                      std::to_string(outcome.bytesWritten) + " bytes");
    display.SetResultVisible(true);
    if (cancelled) {
        outcome.cancelled = true;
        display.SetResult("Packing canceled");
        display.SetResultVisible(true);
    }
    return outcome;
}

}  // namespace

void CollectPackEntries(const std::string& folder, PackScan& scan)
{
    std::vector<FolderItem> items;
    if (!ListFolder(folder, items)) {
        int error = errno;
        if (folder == scan.PackBaseFolder && (error == ENOENT || error == ENOTDIR))
            return;  // nothing to pack: the archive holds no entries
        ThrowIoError(error, folder);
    }
    for (const FolderItem& item : items) {
        std::string full = JoinPath(folder, item.name);
        if (item.kind == ItemKind::Folder) {
            if (!item.isLink)
                CollectPackEntries(full, scan);
            continue;
        }
        if (item.kind != ItemKind::File)
            continue;
        if (std::find(scan.excluded.begin(), scan.excluded.end(), std::make_pair(item.device, item.inode)) !=
            scan.excluded.end())
            continue;
        MakeOwnerWritable(full, item.permissions, false);
        PackItem packed;
        packed.entry.Name = EntryNameOf(RelativePath(scan.PackBaseFolder, full));
        packed.entry.DataSize = static_cast<std::int32_t>(item.size & 0xFFFFFFFFu);
        packed.sourcePath = std::move(full);
        packed.size = item.size;
        scan.PackEntries.push_back(std::move(packed));
        if (scan.display)
            scan.display->ProcessMessages();
    }
}

std::string BackupPathOf(const std::string& target)
{
    return target + ".bak";
}

PackOutcome PackFolder(const std::string& folder, const std::string& target, OperationDisplay& display,
                       const PackOptions& options)
{
    return RunPack(folder, target, display, options);
}

PackOutcome PackFolderForPatch(const std::string& folder, const std::string& target, OperationDisplay& display,
                               const PackOptions& options)
{
    return RunPack(folder, target, display, options);
}

}  // namespace tarnwell
