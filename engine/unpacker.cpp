#include "engine/unpacker.h"

#include "engine/block_meter.h"
#include "engine/cancel.h"
#include "engine/entry_converter.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/lzss.h"
#include "engine/operation_display.h"
#include "engine/output_files.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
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

// What an error message adds when the run's output took the output folder's
// place all the same (no old folder held anything): that the folder holds
// only the entries before the damage, or the error.
// partlyWritten names the entry whose file was being written, if any.
std::string PartialFolderNote(bool partialKept, const std::string& outputFolder, std::uint64_t entries,
                              const std::string& partlyWritten, const TarnwellError& error)
{
    if (!partialKept)
        return {};
    const auto* io = dynamic_cast<const IoError*>(&error);
    const bool damage = io == nullptr || io->code() == kReadBeyondEndOfFile;
    std::string note = "; the folder " + outputFolder + " holds only what was unpacked before the " +
                       (damage ? "damage" : "error") + ": " + std::to_string(entries) +
                       (entries == 1 ? " entry" : " entries");
    if (!partlyWritten.empty())
        note += ", and what could be read of " + partlyWritten;
    return note;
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
    // Each reachable entry's path below the output folder (the converted
    // one for a converted entry); nothing for a name that is passed over.
    std::vector<std::optional<std::string>> paths;
    // Entries whose file a later entry of the same name would replace before
    // the run ends: they are read past, not written.
    std::vector<bool> superseded;
    // The text that a converted entry is written as (its path is the
    // converted one); nothing for the others.
    std::vector<std::optional<std::string>> converted;
    // Entries that were to be converted and are written as stored, and why.
    std::vector<std::string> notes;
};

// Marks the entries whose file a later entry of the same path replaces.
void MarkSuperseded(EntryPlan& plan)
{
    // The entries of one file stand side by side once sorted by path: all
    // but the last are superseded. Sorting indices copies no path.
    plan.superseded.assign(plan.reachable, false);
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < plan.reachable; ++i)
        if (plan.paths[i])
            order.push_back(static_cast<std::uint32_t>(i));
    const auto compare = [&plan](std::uint32_t a, std::uint32_t b) {
        return ComparePathParts(*plan.paths[a], *plan.paths[b], kLetterCaseIsOneFile);
    };
    std::sort(order.begin(), order.end(), [&compare](std::uint32_t a, std::uint32_t b) {
        const int d = compare(a, b);
        return d < 0 || (d == 0 && a < b);
    });
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        if (compare(order[k], order[k + 1]) == 0)
            plan.superseded[order[k]] = true;
}

// The entries that the converter takes are converted here, before anything
// is written, each to its new path. An entry whose new path another entry
// of the archive holds, letter case aside (as the game sees names), keeps
// its form and name (both files are written as stored), and so does one
// that does not convert; the notes say so.
void ConvertEntries(EntryPlan& plan, const PboHeader& header, File& archive, const std::string& archivePath,
                    const EntryConverter& converter, OperationDisplay& display)
{
    plan.converted.assign(plan.reachable, std::nullopt);
    std::unordered_map<std::string, std::size_t> holder;  // path key -> an entry that has it
    for (std::size_t i = 0; i < plan.reachable; ++i)
        if (plan.paths[i])
            holder.try_emplace(AsciiLowered(*plan.paths[i]), i);
    std::uint64_t offset = header.dataOffset;
    for (std::size_t i = 0; i < plan.reachable; ++i) {
        const TPboEntry& entry = header.entries[i];
        const std::uint64_t at = offset;
        offset += static_cast<std::uint64_t>(entry.DataSize);
        if (!plan.paths[i] || CancelRequested())
            continue;
        const std::string where = " for entry " + entry.Name + " in " + archivePath;
        std::vector<std::byte> bytes;
        try {
            bytes = ReadEntryAt(archive, at, entry, EntryConverter::kHeadSize, where);
            if (!converter.Converts(bytes))
                continue;
            bytes = ReadEntryAt(archive, at, entry, std::numeric_limits<std::size_t>::max(), where);
        } catch (const TarnwellError&) {
            continue;  // the unpack itself meets the entry's fault and reports it
        }
        const std::string path = converter.ConvertedPath(*plan.paths[i]);
        const std::string key = AsciiLowered(path);
        if (key != AsciiLowered(*plan.paths[i])) {
            const auto other = holder.find(key);
            if (other != holder.end()) {
                plan.notes.push_back("Entry " + entry.Name + " kept as stored: the archive holds " +
                                     header.entries[other->second].Name + " as well");
                continue;
            }
        }
        display.SetStatus("Converting " + entry.Name);
        try {
            plan.converted[i] = converter.Convert(bytes, entry.Name);
        } catch (const std::exception& e) {
            plan.notes.push_back("Entry " + entry.Name + " kept as stored: " + e.what());
            continue;
        }
        plan.paths[i] = path;
        display.ProcessMessages();
    }
}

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
    plan.paths.reserve(plan.reachable);
    for (std::size_t i = 0; i < plan.reachable; ++i)
        plan.paths.push_back(PathInsideOutputFolder(header.entries[i].Name));
    plan.converted.assign(plan.reachable, std::nullopt);
    return plan;
}

// Replacing the output folder must not delete the archive being read: its
// real path is compared, folder by folder, with the output folder's identity.
void RefuseArchiveInside(const std::string& archivePath, const std::string& outputFolder)
{
    if (!IsRealFolder(outputFolder))
        return;  // nothing there, or a file or a link that is removed alone
    const std::optional<FileIdentity> output = IdentityOf(outputFolder);
    if (!output)
        return;
    for (std::string folder = ParentFolderOf(FullPathOf(archivePath)); !folder.empty();
         folder = ParentFolderOf(folder)) {
        if (IdentityOf(folder) == output)
            throw PboError("The archive lies inside the folder that unpacking it would replace: " + archivePath +
                           " in " + outputFolder);
    }
}

UnpackOutcome RunUnpack(const std::string& archivePath, const std::string& outputFolder, const std::string& below,
                        OperationDisplay& display, const std::vector<OwnFile>& ownFiles = {},
                        const EntryConverter* converter = nullptr)
{
    UnpackOutcome outcome;
    RefuseArchiveInside(archivePath, outputFolder);

    CancelFlag = 0;
    display.SetResultVisible(false);
    display.SetStatus("Initialization...");
    display.SetStatusVisible(true);

    RefuseUnlessArchiveFile(archivePath);
    const bool resistance = IsResistancePbo(archivePath);
    File archive(archivePath, File::Mode::Read);
    BufferedReader reader(archive, archivePath);
    const PboHeader header = ReadPboHeader(reader, resistance);
    CheckPackingMethods(header, archivePath);
    outcome.headerExtension = header.extension;
    const std::int64_t archiveSize = archive.RegularFileSize();
    EntryPlan entries =
        PlanEntries(header, archiveSize > 0 ? std::optional(static_cast<std::uint64_t>(archiveSize)) : std::nullopt);
    if (converter) {
        ConvertEntries(entries, header, archive, archivePath, *converter, display);
        outcome.notes = entries.notes;
    }
    MarkSuperseded(entries);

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
            p.relativePath = entries.paths[i];
            if (p.relativePath && !IsCompressed(entry) && size < kSmallEntryLimit && !entries.converted[i])
                p.bytes = OutputPreparer::Bytes{offset, size};
        }
        offset += size;
        return p;
    };

    std::string partlyWritten;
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
                if (outcome.passedOverNames.size() < kPassedOverNamesKept)
                    outcome.passedOverNames.push_back(entry.Name);
                ++outcome.passedOverCount;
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
            partlyWritten = entry.Name;  // until its file is whole
            if (const std::optional<std::string>& text = entries.converted[i]) {
                out.WriteAll(reinterpret_cast<const std::byte*>(text->data()), text->size());
                reader.Skip(size);
                CountBlocks(meter, UnpackedSize(entry));
            } else if (IsCompressed(entry))
                ExpandEntry(reader, out, entry, meter, archivePath);
            else if (CopyEntry(reader, out, size, meter) < size)
                ThrowReadBeyondEnd(entry, archivePath);  // the archive has shrunk since the run began
            out.Close();
            partlyWritten.clear();
            ++outcome.filesUnpacked;
        }
        outputs.Finish();
        if (!CancelRequested() && !outcome.stoppedEarly) {
            outcome.sha1Trailer = EndsWithSha1Trailer(reader);
            for (const OwnFile& own : ownFiles)
                output.WriteFile(own.relativePath, own.bytes);
        }
        archive.Close();
        outcome.bytesWritten = meter.Total();
    } catch (const IoError& e) {
        const bool partialKept = output.Abandon();
        throw IoError(e.code(),
                      e.what() + PartialFolderNote(partialKept, outputFolder, outcome.filesUnpacked, partlyWritten, e),
                      output.Shown(e.path()));
    } catch (const PboError& e) {
        const bool partialKept = output.Abandon();
        throw PboError(e.what() +
                       PartialFolderNote(partialKept, outputFolder, outcome.filesUnpacked, partlyWritten, e));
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

std::string PassedOverText(const UnpackOutcome& outcome)
{
    if (outcome.passedOverCount == 0)
        return {};
    std::string text = outcome.passedOverCount == 1
                           ? "Passed over 1 entry whose name gives no file inside the output folder:"
                           : "Passed over " + std::to_string(outcome.passedOverCount) +
                                 " entries whose names give no file inside the output folder:";
    for (const std::string& name : outcome.passedOverNames)
        text += "\n  " + EscapedName(name);
    if (outcome.passedOverCount > outcome.passedOverNames.size())
        text += "\n  and " + std::to_string(outcome.passedOverCount - outcome.passedOverNames.size()) + " more";
    return text;
}

UnpackOutcome UnpackPbo(const std::string& archivePath, OperationDisplay& display, const EntryConverter* converter)
{
    return RunUnpack(archivePath, OutputFolderOf(archivePath), {}, display, {}, converter);
}

UnpackOutcome UnpackPboInto(const std::string& archivePath, const std::string& outputFolder,
                            OperationDisplay& display, const std::string& below, const std::vector<OwnFile>& ownFiles,
                            const EntryConverter* converter)
{
    OutputFolderOf(archivePath);  // refuses a path that is not a ".pbo" file
    return RunUnpack(archivePath, outputFolder, below, display, ownFiles, converter);
}

}  // namespace tarnwell
