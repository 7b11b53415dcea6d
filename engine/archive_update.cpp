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
#include <limits>
#include <unordered_map>
#include <utility>

namespace tarnwell {
namespace {

// Stored entries at least this large are copied inside the kernel where it
// can (no SHA-1 to compute over them), in pieces of kDirectCopyChunk.
constexpr std::uint64_t kDirectCopyMin = 256 * 1024;
constexpr std::size_t kDirectCopyChunk = 1 << 20;

[[noreturn]] void ThrowEntryBeyondEnd(const std::string& archivePath, const std::string& name)
{
    throw IoError(kReadBeyondEndOfFile,
                  PlatformErrorText(kReadBeyondEndOfFile) + " for entry " + name + " in " + archivePath, archivePath);
}

std::string Where(const TPboEntry& entry, const std::string& archivePath)
{
    return " for entry " + entry.Name + " in " + archivePath;
}

char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string Folded(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), FoldCase);
    return key;
}

// Bytes of the archive from an offset on, at most size of them, read at
// their place without moving the file's position.
class RangeSource : public ByteSource {
public:
    RangeSource(File& file, std::uint64_t offset, std::uint64_t size) : file_(file), offset_(offset), left_(size) {}
    std::size_t ReadSome(std::byte* buffer, std::size_t size) override
    {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
        if (want == 0)
            return 0;
        const std::size_t got = file_.ReadAt(offset_, buffer, want);
        offset_ += got;
        left_ -= got;
        return got;
    }

private:
    File& file_;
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
        meter_.BlockDone(inBlock_);
        inBlock_ = 0;
    }

private:
    BlockMeter& meter_;
    std::size_t inBlock_ = 0;
};

// A compressed entry is decoded and stored.
bool ExpandOldEntry(OldArchive& old, std::size_t index, BufferedWriter& writer, BlockCounter& counter)
{
    const TPboEntry& entry = old.header.entries[index];
    RangeSource source(old.file, old.offsets[index], static_cast<std::uint64_t>(entry.DataSize));
    BufferedReader reader(source, old.path, 64 * 1024);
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
    ThrowOnLzssProblem(result.status, Where(entry, old.path));
    counter.End();
    return true;
}

// Copies one entry's bytes from the old archive; false when cancelled. A
// stored entry goes through the kernel's copy where it can (direct), else
// through the writer's buffer.
bool CopyOldEntry(OldArchive& old, std::size_t index, File& out, BufferedWriter& writer, BlockMeter& meter,
                  bool direct)
{
    const TPboEntry& entry = old.header.entries[index];
    BlockCounter counter(meter);
    if (IsCompressed(entry))
        return ExpandOldEntry(old, index, writer, counter);
    const std::uint64_t offset = old.offsets[index];
    const auto size = static_cast<std::uint64_t>(entry.DataSize);
    std::uint64_t done = 0;
    if (direct && size >= kDirectCopyMin) {
        writer.Flush();
        old.file.SeekTo(offset);
        while (done < size) {
            if (CancelRequested())
                return false;
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kDirectCopyChunk));
            const std::optional<std::size_t> copied = old.file.CopyRangeTo(out, chunk);
            if (!copied)
                break;  // these file systems cannot: the rest goes through the buffer
            if (*copied == 0)
                ThrowEntryBeyondEnd(old.path, entry.Name);
            done += *copied;
            if (!counter.Add(*copied))
                return false;
        }
    }
    while (done < size) {
        const auto space = writer.Space(kCopyBlockSize);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), size - done));
        const std::size_t got = old.file.ReadAt(offset + done, space.data(), want);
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

bool SameEntryName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

bool EntryOrderLess(std::string_view a, std::string_view b)
{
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
    const bool resistance = old.file.ReadAt(0, head.data(), head.size()) == head.size() &&
                            head == kResistanceProductHeader;
    {
        BufferedReader reader(old.file, path, 64 * 1024);
        old.header = ReadPboHeader(reader, resistance);
    }

    std::uint64_t offset = old.header.dataOffset;
    old.offsets.reserve(old.header.entries.size());
    for (const TPboEntry& entry : old.header.entries) {
        if (!IsKnownPackingMethod(entry))
            throw PboError("Unknown packing method " + PackingMethodText(entry.PackingMethod) + Where(entry, path));
        if (entry.DataSize < 0)
            throw PboError("Invalid data size" + Where(entry, path));
        if (UnpackedSize(entry) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw PboError("Entry too large to store in an archive (2 GiB or more)" + Where(entry, path));
        old.offsets.push_back(offset);
        offset += static_cast<std::uint64_t>(entry.DataSize);
        if (offset > old.stamp.size)
            ThrowEntryBeyondEnd(path, entry.Name);
    }
    // What follows the data area: a zero byte and 20 bytes of SHA-1, or not.
    std::byte first{1};
    old.sha1Trailer = old.stamp.size - offset == 21 && old.file.ReadAt(offset, &first, 1) == 1 &&
                      TrailerKindOf(21, first) == PboTrailer::Kind::Sha1;
    return old;
}

UpdatePlan PlanUpdate(const PboHeader& header, std::vector<PackItem> files)
{
    UpdatePlan plan;
    std::unordered_map<std::string, std::size_t> byName;  // folded name -> its source
    byName.reserve(header.entries.size() + files.size());
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const std::string& name = header.entries[i].Name;
        const auto [place, added] = byName.try_emplace(Folded(name), plan.sources.size());
        if (added) {
            plan.sources.push_back(UpdateSource{name, i, {}});
        } else {
            plan.sources[place->second].oldEntry = i;  // the last bytes, the first spelling
            ++plan.mergedDuplicates;
        }
    }
    std::unordered_map<std::string, std::string> fileNames;  // folded name -> the file that has it
    for (PackItem& file : files) {
        const std::string key = Folded(file.entry.Name);
        const auto [other, first] = fileNames.try_emplace(key, file.sourcePath);
        if (!first)
            throw PboError("Two files would be one entry of the archive (letter case aside): " + other->second +
                           " and " + file.sourcePath);
        const auto [place, added] = byName.try_emplace(key, plan.sources.size());
        if (added) {
            std::string name = file.entry.Name;
            plan.sources.push_back(UpdateSource{std::move(name), std::nullopt, std::move(file)});
        } else {
            UpdateSource& replaced = plan.sources[place->second];
            replaced.oldEntry.reset();
            replaced.file = std::move(file);
        }
    }
    std::stable_sort(plan.sources.begin(), plan.sources.end(),
                     [](const UpdateSource& a, const UpdateSource& b) { return EntryOrderLess(a.name, b.name); });
    return plan;
}

PackOutcome WriteUpdatedArchive(OldArchive& old, const UpdatePlan& plan, OperationDisplay& display,
                                const UpdateOptions& options)
{
    const std::string& target = old.path;
    PackOutcome outcome;

    std::vector<TPboEntry> entries;
    entries.reserve(plan.sources.size());
    std::uint64_t sum = 0;
    for (const UpdateSource& source : plan.sources) {
        TPboEntry entry;
        entry.Name = source.name;
        entry.DataSize = source.oldEntry
                             ? static_cast<std::int32_t>(UnpackedSize(old.header.entries[*source.oldEntry]))
                             : source.file.entry.DataSize;
        sum += static_cast<std::uint64_t>(entry.DataSize);
        entries.push_back(std::move(entry));
    }

    ReplacementFile replacement(target);
    File& archive = replacement.file();
    KeepPermissionsOf(target, archive);
    BufferedWriter writer(archive);
    Sha1 digest;
    if (options.sha1Trailer)
        writer.HashInto(&digest);
    if (!options.headerExtension.empty())
        writer.Write(options.headerExtension.data(), options.headerExtension.size());
    {
        const std::vector<std::byte> header = BuildHeader(entries);
        writer.Write(header.data(), header.size());
    }

    display.SetProgressMax(sum);
    display.SetProgress(0);
    BlockMeter meter(display);
    bool cancelled = false;
    for (const UpdateSource& source : plan.sources) {
        if (CancelRequested()) {
            cancelled = true;
            break;
        }
        display.SetStatus("Packing " + source.name);
        const bool copied = source.oldEntry
                                ? CopyOldEntry(old, *source.oldEntry, archive, writer, meter, !options.sha1Trailer)
                                : CopySource(source.file, writer, meter);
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
        if (options.sha1Trailer) {
            writer.Flush();
            writer.HashInto(nullptr);
            const Sha1Digest sha1 = digest.Finish();
            const std::byte zero{0};
            writer.Write(&zero, 1);
            writer.Write(sha1.data(), sha1.size());
        }
        writer.Flush();
        old.file.Close();
        const std::optional<FileStamp> now = StampOf(target);
        if (!now || *now != old.stamp)
            throw PboError("Archive changed by another program during the patch, so it was left as it is: " + target);
        replacement.Commit(options.createBackups ? BackupPathOf(target) : std::string());
    } else {
        display.SetProgress(0);
    }
    display.SetStatusVisible(false);
    outcome.cancelled = cancelled;
    return outcome;
}

}  // namespace tarnwell
