/*
 * Rewrites an existing archive with some entries replaced or added from files. OpenOldArchive
 * reads the old header, checks each entry and records where its data lies. PlanUpdate merges old
 * entries and new files by case-folded name into one sorted list of sources. WriteUpdatedArchive
 * writes a new header, then each source's bytes, into a replacement file. Old entries are copied
 * or decompressed through one shared OldBytes, and progress is counted in blocks. The replacement
 * is put in place only when nothing was cancelled and the old file's stamp is unchanged, so the
 * calls go open, plan, write.
 */
#include "engine/archive_update.h"

#include "engine/block_meter.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/folder_walk.h"
#include "engine/lzss.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/sha1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace tarnwell {
namespace {

[[noreturn]] void ThrowEntryBeyondEnd(const std::string& archivePath, const std::string& name)
{
    // The error carries the kReadBeyondEndOfFile code and the archive path.
    throw IoError(kReadBeyondEndOfFile,
                  PlatformErrorText(kReadBeyondEndOfFile) + " for entry " + name + " in " + archivePath, archivePath);
}

std::string Where(const TPboEntry& entry, const std::string& archivePath)
{
    return " for entry " + entry.Name + " in " + archivePath;
}

// Reads the old archive's bytes at their places, without moving the file's
// position, through one buffer: entries that follow each other in the
// archive cost one read for each buffer's worth, not one read each.
class OldBytes {
public:
    // The buffer holds kIoBufferSize bytes. start_ and filled_ describe the window last read,
    // [start_, start_ + filled_), which starts empty.
    explicit OldBytes(File& file) : file_(file), buffer_(kIoBufferSize) {}

    // Up to size bytes from offset on; 0 only at the end of the file.
    std::size_t ReadAt(std::uint64_t offset, std::byte* out, std::size_t size)
    {
        // A miss refills the buffer from offset, except that a request of a whole buffer or more
        // bypasses it. A hit returns only what is left in the window, so callers loop. With 100
        // bytes buffered from 0, ReadAt(90, out, 30) returns 10.
        if (offset < start_ || offset >= start_ + filled_) {
            if (size >= buffer_.size())
                return file_.ReadAt(offset, out, size);
            start_ = offset;
            filled_ = file_.ReadAt(offset, buffer_.data(), buffer_.size());
            if (filled_ == 0)
                return 0;
        }
        const auto at = static_cast<std::size_t>(offset - start_);
        const std::size_t n = std::min(size, filled_ - at);
        std::memcpy(out, buffer_.data() + at, n);
        return n;
    }

private:
    File& file_;
    std::vector<std::byte> buffer_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// Bytes of the archive from an offset on, at most size of them.
class RangeSource : public ByteSource {
public:
    RangeSource(OldBytes& bytes, std::uint64_t offset, std::uint64_t size) : bytes_(bytes), offset_(offset), left_(size)
    {
    }
    std::size_t ReadSome(std::byte* buffer, std::size_t size) override
    {
        // The read stops after size bytes even though the file goes on, so the decoder never reads
        // into the next entry.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
        if (want == 0)
            return 0;
        const std::size_t got = bytes_.ReadAt(offset_, buffer, want);
        offset_ += got;
        left_ -= got;
        return got;
    }

private:
    OldBytes& bytes_;
    std::uint64_t offset_;
    std::uint64_t left_;
};

// Counts an entry's bytes in 8,192-byte blocks, as the packer counts a file's,
// looking at the cancel flag before each block.
class BlockCounter {
public:
    explicit BlockCounter(BlockMeter& meter) : meter_(meter) {}

    // False when a cancel came before one of the blocks.
    bool Add(std::uint64_t bytes)
    {
        // bytes may span several calls, and inBlock_ carries a partial block over. The cancel flag
        // is checked only at a block's start. Add(10000) reports one 8,192-byte block and keeps
        // 1,808; a later Add(7000) completes that block with 6,384 and keeps 616.
        while (bytes > 0) {
            if (inBlock_ == 0 && CancelRequested())
                return false;
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kCopyBlockSize - inBlock_));
            inBlock_ += take;
            bytes -= take;
            if (inBlock_ == kCopyBlockSize) {
                meter_.BlockDone(kCopyBlockSize);
                inBlock_ = 0;
            }
        }
        return true;
    }

    // The last block, which may be short or empty.
    void End()
    {
        // Reports the remainder even when it is 0.
        meter_.BlockDone(inBlock_);
        inBlock_ = 0;
    }

private:
    BlockMeter& meter_;
    std::size_t inBlock_ = 0;
};

// A compressed entry is decoded and stored.
bool ExpandOldEntry(OldArchive& old, OldBytes& bytes, std::size_t index, BufferedWriter& writer,
                    BlockCounter& counter)
{
    const TPboEntry& entry = old.header.entries[index];
    RangeSource source(bytes, old.offsets[index], static_cast<std::uint64_t>(entry.DataSize));
    BufferedReader reader(source, old.path, 64 * 1024);
    // A local type thrown from the block callback to stop decoding midway. Only it is caught;
    // every other exception passes out.
    struct Cancelled {};
    LzssResult result;
    try {
        result = LzssDecompress(reader, static_cast<std::uint64_t>(entry.DataSize), entry.OriginalSize,
                                [&](std::span<const std::byte> block) {
                                    writer.Write(block.data(), block.size());
                                    if (!counter.Add(block.size()))
                                        throw Cancelled{};
                                }, kCopyBlockSize);
    } catch (const Cancelled&) {
        return false;
    }
    // The decoder's status is checked only after an uncancelled run, and counter.End runs only
    // after that check.
    ThrowOnLzssProblem(result.status, Where(entry, old.path));
    counter.End();
    return true;
}

// Copies one entry's bytes from the old archive; false when cancelled. A
// stored entry goes through the kernel's copy where it can (direct), else
// through the writer's buffer.
bool CopyOldEntry(OldArchive& old, OldBytes& bytes, std::size_t index, File& out, BufferedWriter& writer,
                  BlockMeter& meter, bool direct)
{
    const TPboEntry& entry = old.header.entries[index];
    BlockCounter counter(meter);
    if (IsCompressed(entry))
        return ExpandOldEntry(old, bytes, index, writer, counter);
    const std::uint64_t offset = old.offsets[index];
    const auto size = static_cast<std::uint64_t>(entry.DataSize);
    std::uint64_t done = 0;
    // CopyRangeTo works from the file's position, so the writer is flushed and the file sought
    // first.
    if (direct && size >= kDirectCopyMin) {
        writer.Flush();
        old.file.SeekTo(offset);
        while (done < size) {
            if (CancelRequested())
                return false;
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kDirectCopyChunk));
            const std::optional<std::size_t> copied = old.file.CopyRangeTo(out, chunk);
            // nullopt means the copy is not possible here. The loop below resumes at done through
            // the buffer.
            if (!copied)
                break;  // these file systems cannot: the rest goes through the buffer
            if (*copied == 0)
                ThrowEntryBeyondEnd(old.path, entry.Name);
            done += *copied;
            if (!counter.Add(*copied))
                return false;
        }
    }
    // Reads straight into the writer's free space, from offset + done, so it continues after any
    // direct part.
    while (done < size) {
        const auto space = writer.Space(kCopyBlockSize);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), size - done));
        const std::size_t got = bytes.ReadAt(offset + done, space.data(), want);
        if (got == 0)
            ThrowEntryBeyondEnd(old.path, entry.Name);
        writer.Commit(got);
        done += got;
        if (!counter.Add(got))
            return false;
    }
    counter.End();
    return true;
}

}  // namespace

bool EntryOrderLess(std::string_view a, std::string_view b)
{
    // Compares paths segment by segment at kEntrySeparator, and the first differing segment
    // decides by WalkOrderLess. Where one path ends at an equal segment, it is a file and sorts
    // before the one that goes on. Identical paths give false.
    for (;;) {
        const std::size_t endA = a.find(kEntrySeparator);
        const std::size_t endB = b.find(kEntrySeparator);
        const std::string_view segmentA = a.substr(0, endA);
        const std::string_view segmentB = b.substr(0, endB);
        if (segmentA != segmentB)
            return WalkOrderLess(segmentA, segmentB);
        // The same segment: a file of that name before a folder of it.
        if (endA == std::string_view::npos || endB == std::string_view::npos)
            return endA == std::string_view::npos && endB != std::string_view::npos;
        a.remove_prefix(endA + 1);
        b.remove_prefix(endB + 1);
    }
}

OldArchive OpenOldArchive(const std::string& path)
{
    OldArchive old;
    old.path = path;
    old.file = File(path, File::Mode::Read);
    const std::optional<FileStamp> stamp = StampOf(old.file);
    if (!stamp)
        ThrowLastIoError(path);
    old.stamp = *stamp;
    std::array<std::byte, 46> head{};
    // The first 46 bytes, compared with kResistanceProductHeader, choose how the header is read. A
    // file shorter than that compares false.
    const bool resistance = old.file.ReadAt(0, head.data(), head.size()) == head.size() &&
                            head == kResistanceProductHeader;
    {
        BufferedReader reader(old.file, path, 64 * 1024);
        old.header = ReadPboHeader(reader, resistance);
    }

    // Entry data lies back to back after the header, in entry order, so each offset is the sum of
    // the earlier DataSizes.
    std::uint64_t offset = old.header.dataOffset;
    old.offsets.reserve(old.header.entries.size());
    for (const TPboEntry& entry : old.header.entries) {
        if (!IsKnownPackingMethod(entry))
            throw PboError("Unknown packing method " + PackingMethodText(entry.PackingMethod) + Where(entry, path));
        if (entry.DataSize < 0)
            throw PboError("Invalid data size" + Where(entry, path));
        // Unpacked sizes must fit an int32, the size type WriteUpdatedArchive gives each header
        // record.
        if (UnpackedSize(entry) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw PboError("Entry too large to store in an archive (2 GiB or more)" + Where(entry, path));
        old.offsets.push_back(offset);
        offset += static_cast<std::uint64_t>(entry.DataSize);
        // An entry whose data runs past the file's size is rejected here, so all recorded ranges
        // lie inside the file.
        if (offset > old.stamp.size)
            ThrowEntryBeyondEnd(path, entry.Name);
    }
    // What follows the data area: a zero byte and 20 bytes of SHA-1, or not.
    std::byte first{1};
    // A SHA-1 trailer is recognised only when exactly 21 bytes follow the data area and
    // TrailerKindOf classifies the first of them as one.
    old.sha1Trailer = old.stamp.size - offset == 21 && old.file.ReadAt(offset, &first, 1) == 1 &&
                      TrailerKindOf(21, first) == PboTrailer::Kind::Sha1;
    return old;
}

UpdatePlan PlanUpdate(const PboHeader& header, std::vector<PackItem> files)
{
    UpdatePlan plan;
    std::unordered_map<std::string, std::size_t> byName;  // folded name -> its source
    byName.reserve(header.entries.size() + files.size());
    // Old entries come first, in header order, keyed by ASCII-lowercased name. For "A.txt" then
    // "a.TXT", there is one source named "A.txt" reading entry 1, and mergedDuplicates becomes 1.
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const std::string& name = header.entries[i].Name;
        const auto [place, added] = byName.try_emplace(AsciiLowered(std::string(name)), plan.sources.size());
        if (added) {
            plan.sources.push_back(UpdateSource{name, i, {}});
        } else {
            plan.sources[place->second].oldEntry = i;  // the last bytes, the first spelling
            ++plan.mergedDuplicates;
        }
    }
    std::unordered_map<std::string, std::size_t> fileNames;  // folded name -> the file that has it
    // Each file either adds a source or replaces an old one, which keeps the old spelling and
    // drops its old bytes. Two files with the same folded name throw.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string key = AsciiLowered(files[i].entry.Name);
        const auto [other, first] = fileNames.try_emplace(key, i);
        if (!first)
            throw PboError("Two files would be one entry of the archive (letter case aside): " +
                           files[other->second].sourcePath + " and " + files[i].sourcePath);
        const auto [place, added] = byName.try_emplace(key, plan.sources.size());
        if (added) {
            plan.sources.push_back(UpdateSource{files[i].entry.Name, std::nullopt, i});
        } else {
            UpdateSource& replaced = plan.sources[place->second];
            replaced.oldEntry.reset();
            replaced.file = i;
        }
    }
    plan.files = std::move(files);
    // The stable sort leaves sources that compare equal in the order they were added.
    std::stable_sort(plan.sources.begin(), plan.sources.end(),
                     [](const UpdateSource& a, const UpdateSource& b) { return EntryOrderLess(a.name, b.name); });
    return plan;
}

PackOutcome WriteUpdatedArchive(OldArchive& old, const UpdatePlan& plan, OperationDisplay& display,
                                const UpdateOptions& options)
{
    const std::string& target = old.path;
    PackOutcome outcome;

    std::vector<std::byte> header;
    std::uint64_t sum = 0;
    // Old entries are recorded with their unpacked size, because compressed ones are written
    // expanded; files use DataSize. sum becomes the progress maximum.
    for (const UpdateSource& source : plan.sources) {
        const std::int32_t size = source.oldEntry
                                      ? static_cast<std::int32_t>(UnpackedSize(old.header.entries[*source.oldEntry]))
                                      : plan.files[source.file].entry.DataSize;
        AppendEntryRecord(header, source.name, size);
        sum += static_cast<std::uint64_t>(size);
    }
    // A record with an empty name and size 0 closes the list.
    AppendEntryRecord(header, {}, 0);

    ReplacementFile replacement(target);
    File& archive = replacement.file();
    KeepPermissionsOf(target, archive);
    BufferedWriter writer(archive);
    Sha1 digest;
    // Hashing is switched on before the first write, so the digest covers the header extension,
    // the header and all the data.
    if (options.sha1Trailer)
        writer.HashInto(&digest);
    if (!options.headerExtension.empty())
        writer.Write(options.headerExtension.data(), options.headerExtension.size());
    writer.Write(header.data(), header.size());
    header = std::vector<std::byte>();

    display.SetProgressMax(sum);
    display.SetProgress(0);
    BlockMeter meter(display);
    OldBytes bytes(old.file);
    bool cancelled = false;
    for (const UpdateSource& source : plan.sources) {
        if (CancelRequested()) {
            cancelled = true;
            break;
        }
        display.SetStatus("Packing " + source.name);
        if (outcome.filesPacked == 0)
            display.SetStatusVisible(true);  // the writing's first status shows at once
        // Old entries are copied directly only without a SHA-1 trailer, because directly copied
        // bytes bypass the writer and so its digest.
        const bool copied = source.oldEntry
                                ? CopyOldEntry(old, bytes, *source.oldEntry, archive, writer, meter,
                                               !options.sha1Trailer)
                                : CopySource(plan.files[source.file], writer, meter);
        if (!copied) {
            cancelled = true;
            break;
        }
        ++outcome.filesPacked;
    }
    outcome.bytesWritten = meter.Total();
    // A Cancel handled by the last event pump still counts: nothing is put
    // in place after it.
    cancelled = cancelled || CancelRequested();

    if (!cancelled) {
        if (options.sha1Trailer)
            WriteSha1Trailer(writer, digest);
        writer.Flush();
        // The old file is closed before its stamp is compared. A change by another program during
        // the writing throws before Commit, so the replacement is not put in place.
        old.file.Close();
        const std::optional<FileStamp> now = StampOf(target);
        if (!now || *now != old.stamp)
            throw PboError("Archive changed by another program during the patch, so it was left as it is: " + target);
        // With backups off, Commit gets an empty backup path.
        replacement.Commit(options.createBackups ? BackupPathOf(target) : std::string());
    } else {
        // On cancel, progress goes back to 0 and the replacement is not committed.
        display.SetProgress(0);
    }
    display.SetStatusVisible(false);
    outcome.cancelled = cancelled;
    return outcome;
}

}  // namespace tarnwell
