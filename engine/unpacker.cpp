#include "engine/unpacker.h"

#include "engine/block_meter.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/lzss.h"
#include "engine/operation_display.h"
#include "engine/output_files.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwell {
namespace {

// Copies one entry's bytes: whole 8,192-byte blocks and then the rest, which
// may be nothing. Returns the number of bytes copied, fewer than size when
// the archive ends early.
std::uint64_t CopyEntry(BufferedReader& reader, File& out, std::uint64_t size, BlockMeter& meter)
{
    std::uint64_t remaining = size;
    std::size_t inBlock = 0;
    auto account = [&](std::size_t n) {
        remaining -= n;
        while (n > 0) {
            std::size_t take = std::min(n, kCopyBlockSize - inBlock);
            inBlock += take;
            n -= take;
            if (inBlock == kCopyBlockSize) {
                meter.BlockDone(kCopyBlockSize);
                inBlock = 0;
            }
        }
    };
    auto* archive = dynamic_cast<File*>(&reader.Source());
    bool direct = archive && size >= kSmallEntryLimit;
    while (remaining > 0) {
        if (direct && reader.BufferDrained()) {
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kDirectCopyChunk));
            auto copied = archive->CopyRangeTo(out, chunk);
            if (copied) {
                if (*copied == 0)
                    return size - remaining;
                reader.SkipDirect(*copied);
                account(*copied);
                continue;
            }
            direct = false;
        }
        auto span = reader.Peek(remaining);
        if (span.empty())
            return size - remaining;
        out.WriteAll(span.data(), span.size());
        reader.Consume(span.size());
        account(span.size());
    }
    meter.BlockDone(inBlock);
    return size;
}

// An entry whose bytes run past the archive's end.
[[noreturn]] void ThrowReadBeyondEnd(const TPboEntry& entry, const std::string& archivePath)
{
    throw IoError(kReadBeyondEndOfFile,
                  PlatformErrorText(kReadBeyondEndOfFile) + " for entry " + entry.Name + " in " + archivePath, "");
}

// Counts the blocks of an entry whose bytes were written elsewhere: whole
// blocks, then the rest, as CopyEntry would have.
void CountBlocks(BlockMeter& meter, std::uint64_t bytes)
{
    for (; bytes >= kCopyBlockSize; bytes -= kCopyBlockSize)
        meter.BlockDone(kCopyBlockSize);
    meter.BlockDone(static_cast<std::size_t>(bytes));
}

// Unpacks one compressed entry into out, counting its unpacked bytes in
// 8,192-byte blocks, and reads past the rest of its stored bytes.
void ExpandEntry(BufferedReader& reader, File& out, const TPboEntry& entry, BlockMeter& meter,
                 const std::string& archivePath)
{
    const auto stored = static_cast<std::uint64_t>(entry.DataSize);
    const LzssResult result =
        LzssDecompress(reader, stored, entry.OriginalSize, [&](std::span<const std::byte> block) {
            out.WriteAll(block.data(), block.size());
            meter.BlockDone(block.size());
        }, kCopyBlockSize);
    const std::string where = " for entry " + entry.Name + " in " + archivePath;
    ThrowOnLzssProblem(result.status, where);
    // Like a stored entry, one whose size is a whole number of blocks ends
    // with an empty block.
    if (result.produced % kCopyBlockSize == 0)
        meter.BlockDone(0);
    reader.Skip(stored - result.consumed);
}

// Refuses an archive whose entries the unpacker cannot read, before anything
// is deleted or written.
void CheckPackingMethods(const PboHeader& header, const std::string& archivePath)
{
    for (const TPboEntry& entry : header.entries) {
        if (!IsKnownPackingMethod(entry))
            throw PboError("Unknown packing method " + PackingMethodText(entry.PackingMethod) + " for entry " +
                           entry.Name + " in " + archivePath);
    }
}

// Reads what follows the data area, no further than it takes to tell whether
// it is a SHA-1 trailer.
bool EndsWithSha1Trailer(BufferedReader& reader)
{
    constexpr std::uint64_t kSha1TrailerSize = 21;
    std::uint64_t size = 0;
    std::byte first{1};
    while (size <= kSha1TrailerSize) {
        auto span = reader.Peek(kSha1TrailerSize + 1 - size);
        if (span.empty())
            break;
        if (size == 0)
            first = span[0];
        size += span.size();
        reader.Consume(span.size());
    }
    return TrailerKindOf(size, first) == PboTrailer::Kind::Sha1;
}

// What the header tells before any byte is unpacked.
struct EntryPlan {
    // Entries from here on are never reached: the entry here has a data size
    // that cannot be right, or its bytes run past the archive's end.
    std::size_t reachable = 0;
    // Entries whose file a later entry of the same name would replace before
    // the run ends: they are read past, not written.
    std::vector<bool> superseded;
};

EntryPlan PlanEntries(const PboHeader& header, std::optional<std::uint64_t> archiveSize)
{
    EntryPlan plan;
    plan.reachable = header.entries.size();
    std::uint64_t end = header.dataOffset;
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const std::int32_t size = header.entries[i].DataSize;
        if (size < 0) {
            plan.reachable = i;
            break;
        }
        end += static_cast<std::uint64_t>(size);
        if (archiveSize && end > *archiveSize) {
            plan.reachable = i;
            break;
        }
    }
    // The entries of one file stand side by side once sorted by the path
    // their names make: all but the last are superseded. Sorting indices
    // holds no copy of any name, however many there are.
    plan.superseded.assign(plan.reachable, false);
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < plan.reachable; ++i)
        if (PathInsideOutputFolder(header.entries[i].Name))
            order.push_back(static_cast<std::uint32_t>(i));
    const auto compare = [&header](std::uint32_t a, std::uint32_t b) {
        return ComparePathParts(PathPart(header.entries[a].Name), PathPart(header.entries[b].Name),
                                kLetterCaseIsOneFile);
    };
    std::sort(order.begin(), order.end(), [&compare](std::uint32_t a, std::uint32_t b) {
        const int d = compare(a, b);
        return d < 0 || (d == 0 && a < b);
    });
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        if (compare(order[k], order[k + 1]) == 0)
            plan.superseded[order[k]] = true;
    return plan;
}

UnpackOutcome RunUnpack(const std::string& archivePath, const std::string& outputFolder, const std::string& below,
                        OperationDisplay& display)
{
    UnpackOutcome outcome;

    CancelFlag = 0;
    display.SetResultVisible(false);
    display.SetStatus("Initialization...");
    display.SetStatusVisible(true);

    const bool resistance = IsResistancePbo(archivePath);
    File archive(archivePath, File::Mode::Read);
    BufferedReader reader(archive, archivePath);
    const PboHeader header = ReadPboHeader(reader, resistance);
    CheckPackingMethods(header, archivePath);
    outcome.headerExtension = header.extension;
    const std::int64_t archiveSize = archive.RegularFileSize();
    const EntryPlan entries =
        PlanEntries(header, archiveSize > 0 ? std::optional(static_cast<std::uint64_t>(archiveSize)) : std::nullopt);

    std::uint64_t sum = 0;
    for (const TPboEntry& entry : header.entries)
        sum += UnpackedSize(entry);
    display.SetProgressMax(sum);
    display.SetProgress(0);

    // The output folder is replaced once the run has finished.
    OutputFolder output(outputFolder, below, display);
    const std::string shownRoot = output.Shown(output.WriteRoot());

    // What the preparer's thread makes for each entry, asked in entry order.
    // Small stored entries it writes out from their place in the archive.
    auto plan = [&header, &entries, offset = header.dataOffset](std::size_t i) mutable {
        const TPboEntry& entry = header.entries[i];
        OutputPreparer::Plan p;
        const auto size = static_cast<std::uint64_t>(entry.DataSize);
        if (!entries.superseded[i]) {
            p.relativePath = PathInsideOutputFolder(entry.Name);
            if (p.relativePath && !IsCompressed(entry) && size < kSmallEntryLimit)
                p.bytes = OutputPreparer::Bytes{offset, size};
        }
        offset += size;
        return p;
    };

    try {
        BlockMeter meter(display);
        OutputPreparer outputs(output.WriteRoot(), entries.reachable, archive, plan);
        for (std::size_t i = 0; i < header.entries.size(); ++i) {
            const TPboEntry& entry = header.entries[i];
            if (CancelRequested()) {
                display.SetProgress(0);
                break;
            }
            if (entry.DataSize < 0)
                throw PboError("Invalid data size for entry " + entry.Name + " in " + archivePath);
            // The first entry that is not reachable and has a size of its own
            // lies past the archive's end.
            if (i >= entries.reachable)
                ThrowReadBeyondEnd(entry, archivePath);
            const auto size = static_cast<std::uint64_t>(entry.DataSize);
            const std::optional<std::string> relative = PathInsideOutputFolder(entry.Name);
            if (!relative) {
                reader.Skip(size);
                continue;
            }
            if (entries.superseded[i]) {
                // A later entry of the same name replaces this one's file.
                display.SetStatus("Unpacking " + entry.Name);
                reader.Skip(size);
                CountBlocks(meter, UnpackedSize(entry));
                ++outcome.filesUnpacked;
                continue;
            }
            PreparedFile prepared = outputs.Take(i);
            if (prepared.state == PreparedFile::State::FolderFailed) {
                const std::string folder = FolderPart(*relative);
                const std::string shown = folder.empty() ? shownRoot : JoinPath(shownRoot, folder);
                display.ShowMessage("Can't create " + shown + kPathSeparator);
                outcome.stoppedEarly = true;
                break;
            }
            display.SetStatus("Unpacking " + entry.Name);
            const std::string outputPath = JoinPath(output.WriteRoot(), *relative);
            if (prepared.state == PreparedFile::State::OpenFailed)
                ThrowIoError(prepared.error, outputPath);
            if (prepared.state == PreparedFile::State::WriteFailed) {
                if (prepared.error == kReadBeyondEndOfFile)
                    ThrowReadBeyondEnd(entry, archivePath);
                ThrowIoError(prepared.error, prepared.errorPath);
            }
            if (prepared.state == PreparedFile::State::Written) {
                reader.Skip(size);
                CountBlocks(meter, prepared.written);
                ++outcome.filesUnpacked;
                continue;
            }
            File out = prepared.state == PreparedFile::State::Ready ? std::move(prepared.file)
                                                                    : File(outputPath, File::Mode::Truncate);
            if (IsCompressed(entry))
                ExpandEntry(reader, out, entry, meter, archivePath);
            else if (CopyEntry(reader, out, size, meter) < size)
                ThrowReadBeyondEnd(entry, archivePath);  // the archive has shrunk since the run began
            out.Close();
            ++outcome.filesUnpacked;
        }
        outputs.Finish();
        if (!CancelRequested() && !outcome.stoppedEarly)
            outcome.sha1Trailer = EndsWithSha1Trailer(reader);
        archive.Close();
        outcome.bytesWritten = meter.Total();
    } catch (const IoError& e) {
        output.Abandon();
        throw IoError(e.code(), e.what(), output.Shown(e.path()));
    } catch (...) {
        output.Abandon();
        throw;
    }

    const bool cancelled = CancelRequested();
    if (cancelled)
        output.Discard();
    else if (outcome.stoppedEarly)
        output.Abandon();
    else
        output.Finish();
    if (!cancelled)
        CancelFlag = 0;  // a click while the old folder was removed came after the end

    display.SetStatusVisible(false);
    display.SetResult("Unpacked files: " + std::to_string(outcome.filesUnpacked) + "\tTotal size: " +
                      std::to_string(outcome.bytesWritten) + " bytes");
    display.SetResultVisible(true);
    if (cancelled) {
        outcome.cancelled = true;
        display.SetResult("Unpacking canceled");
        display.SetResultVisible(true);
    }
    return outcome;
}

}  // namespace

UnpackOutcome UnpackPbo(const std::string& archivePath, OperationDisplay& display)
{
    return RunUnpack(archivePath, OutputFolderOf(archivePath), {}, display);
}

UnpackOutcome UnpackPboInto(const std::string& archivePath, const std::string& outputFolder,
                            OperationDisplay& display, const std::string& below)
{
    OutputFolderOf(archivePath);  // refuses a path that is not a ".pbo" file
    return RunUnpack(archivePath, outputFolder, below, display);
}

}  // namespace tarnwell
