/*
 * Reads an archive's header and then single entries from it. Each entry's offset is found by
 * adding up the data sizes that come before it, starting at the header's data offset. Names are
 * compared with '/' and '\' treated alike, and either exactly or with ASCII letter case folded.
 * FindEntry scans every entry on each call, while EntryArchive builds hash maps on its first Find
 * and keeps one file open. Both read through FileRange and a BufferedReader, then either unpack
 * LZSS data or pass stored bytes straight to the sink.
 */
#include "engine/entry_reader.h"

#include "engine/errors.h"
#include "engine/lzss.h"

#include <algorithm>

namespace tarnwell {
namespace {

char Unslashed(char c)
{
    return c == '/' ? '\\' : c;
}

// Only A–Z are folded, by adding 32 ('A' 65 becomes 'a' 97); bytes outside ASCII compare as they
// are.
char Folded(char c)
{
    c = Unslashed(c);
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// FNV-1a over the bytes as fold gives them.
template <char (*fold)(char)>
std::size_t HashOf(std::string_view name)
{
    // 64-bit FNV-1a offset basis and prime. The hash folds with the same function as EqualAs, so
    // names that compare equal always hash equal, e.g. "A/b" and "a\B" under Folded.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(fold(c));
        hash *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash);
}

template <char (*fold)(char)>
bool EqualAs(std::string_view a, std::string_view b)
{
    // Folding never changes a name's length, so names of unequal size can be rejected before any
    // byte is compared.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold(x) == fold(y);
           });
}

// Where each entry's bytes begin, up to the first entry of a negative size.
std::vector<std::uint64_t> EntryOffsets(const PboHeader& header)
{
    // Offsets stop at the first negative size, so the list can be shorter than the entries: data
    // offset 100 and sizes 10, 20, -1, 5 give {100, 110}.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(header.entries.size());
    std::uint64_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        if (entry.DataSize < 0)
            break;
        offsets.push_back(offset);
        offset += static_cast<std::uint64_t>(entry.DataSize);
    }
    return offsets;
}

// Bytes of an open file from an offset on, without moving its position.
class FileRange : public ByteSource {
public:
    FileRange(File& file, std::uint64_t offset, std::uint64_t size) : file_(file), offset_(offset), left_(size) {}
    std::size_t ReadSome(std::byte* buffer, std::size_t size) override
    {
        // Capping at left_ keeps reads inside this entry; returning 0 marks the end of the range.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
        if (want == 0)
            return 0;
        // ReadAt reads at an explicit offset, so a short read advances by only what it got.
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

// Reads one entry of an open archive whose entries' offsets are known.
void ReadEntryAt(File& file, const std::string& archivePath, const PboHeader& header,
                 const std::vector<std::uint64_t>& offsets, std::size_t index,
                 const std::function<void(std::span<const std::byte>)>& sink)
{
    // at() throws for an index beyond the header's entries; the offsets check below covers entries
    // past a negative size.
    const TPboEntry& entry = header.entries.at(index);
    if (index >= offsets.size()) {
        // This entry, or one before it, has a size that cannot be right.
        const TPboEntry& bad = header.entries[offsets.size()];
        // offsets.size() is the index of the first entry with a negative size. With two offsets,
        // entry 2 is the one named, even when index is 3.
        throw PboError("Invalid data size for entry " + bad.Name + " in " + archivePath);
    }
    const std::string where = " for entry " + entry.Name + " in " + archivePath;
    if (!IsKnownPackingMethod(entry))
        throw PboError("Unknown packing method " + PackingMethodText(entry.PackingMethod) + where);
    const auto stored = static_cast<std::uint64_t>(entry.DataSize);
    FileRange range(file, offsets[index], stored);
    // The buffer is sized to the entry, at least one byte and at most kIoBufferSize, so small
    // entries get no full-size buffer.
    BufferedReader reader(range, archivePath, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  std::max<std::uint64_t>(stored, 1), kIoBufferSize)));
    if (IsCompressed(entry)) {
        const LzssResult result = LzssDecompress(reader, stored, entry.OriginalSize, sink);
        ThrowOnLzssProblem(result.status, where);
        return;
    }
    // An empty Peek before the stored size is reached means the file ended inside the entry; an
    // entry of size 0 never calls sink.
    for (std::uint64_t remaining = stored; remaining > 0;) {
        auto span = reader.Peek(remaining);
        if (span.empty())
            ThrowIoError(kReadBeyondEndOfFile, archivePath);
        sink(span);
        reader.Consume(span.size());
        remaining -= span.size();
    }
}

// The path, once it is known to name a regular file: anything else (a
// device that never ends, a folder) is refused before it is opened.
std::string ArchiveFilePath(std::string path)
{
    // Runs inside EntryArchive's initializer list, so the file is checked before file_ opens it.
    RefuseUnlessArchiveFile(path);
    return path;
}

PboHeader ReadHeaderOf(File& file, const std::string& archivePath)
{
    const bool resistance = IsResistancePbo(file);
    BufferedReader reader(file, archivePath, 64 * 1024);
    return ReadPboHeader(reader, resistance);
}

}  // namespace

PboHeader ReadArchiveHeader(const std::string& archivePath)
{
    RefuseUnlessArchiveFile(archivePath);
    File file(archivePath, File::Mode::Read);
    return ReadHeaderOf(file, archivePath);
}

std::optional<std::size_t> FindEntry(const PboHeader& header, std::string_view name)
{
    std::optional<std::size_t> exact;
    std::optional<std::size_t> folded;
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const std::string& stored = header.entries[i].Name;
        // Of several entries of one name the last counts: the unpacker
        // writes them in order, so the last is the file it leaves.
        if (!kLetterCaseIsOneFile && EqualAs<Unslashed>(stored, name))
            exact = i;
        else if (EqualAs<Folded>(stored, name))
            folded = i;
    }
    // An exact match wins over a folded one. Entries "a.txt" and "A.txt" looked up as "a.txt" give
    // 0, or 1 when letter case is one file, because the exact branch is then skipped.
    return exact ? exact : folded;
}

void ReadEntryData(const std::string& archivePath, const PboHeader& header, std::size_t index,
                   const std::function<void(std::span<const std::byte>)>& sink)
{
    // Opens the archive and recomputes the offsets on every call.
    File file(archivePath, File::Mode::Read);
    ReadEntryAt(file, archivePath, header, EntryOffsets(header), index, sink);
}

std::size_t EntryArchive::FoldedHash::operator()(std::string_view name) const noexcept
{
    return HashOf<Folded>(name);
}

bool EntryArchive::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return EqualAs<Folded>(a, b);
}

std::size_t EntryArchive::ExactHash::operator()(std::string_view name) const noexcept
{
    return HashOf<Unslashed>(name);
}

bool EntryArchive::ExactEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return EqualAs<Unslashed>(a, b);
}

// Members start in declaration order: the path is checked, the file is opened, the header is read
// from that same handle, and the offsets are derived from that header.
EntryArchive::EntryArchive(std::string archivePath)
    : path_(ArchiveFilePath(std::move(archivePath))), file_(path_, File::Mode::Read), header_(ReadHeaderOf(file_, path_)),
      offsets_(EntryOffsets(header_))
{
}

std::optional<std::size_t> EntryArchive::Find(std::string_view name)
{
    if (!indexed_) {
        folded_.reserve(header_.entries.size());
        if (!kLetterCaseIsOneFile)
            exact_.reserve(header_.entries.size());
        for (std::size_t i = 0; i < header_.entries.size(); ++i) {
            const std::string_view stored = header_.entries[i].Name;
            // insert_or_assign overwrites, so each key keeps the last entry of its name, as
            // FindEntry does. The keys are views into header_, which must therefore stay in place.
            folded_.insert_or_assign(stored, i);
            if (!kLetterCaseIsOneFile)
                exact_.insert_or_assign(stored, i);
        }
        indexed_ = true;
    }
    // Exact lookup comes first, as in FindEntry. The folded map holds exact matches too, which
    // changes nothing, because any exact match has already returned.
    if (!kLetterCaseIsOneFile)
        if (const auto it = exact_.find(name); it != exact_.end())
            return it->second;
    if (const auto it = folded_.find(name); it != folded_.end())
        return it->second;
    return std::nullopt;
}

void EntryArchive::Read(std::size_t index, const std::function<void(std::span<const std::byte>)>& sink)
{
    ReadEntryAt(file_, path_, header_, offsets_, index, sink);
}

}  // namespace tarnwell
