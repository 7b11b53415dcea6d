#include "engine/entry_reader.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/lzss.h"

#include <algorithm>

namespace tarnwell {
namespace {

char Unslashed(char c)
{
    return c == '/' ? '\\' : c;
}

char Folded(char c)
{
    c = Unslashed(c);
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

PboHeader ReadArchiveHeader(const std::string& archivePath)
{
    RefuseUnlessArchiveFile(archivePath);
    const bool resistance = IsResistancePbo(archivePath);
    File file(archivePath, File::Mode::Read);
    BufferedReader reader(file, archivePath, 64 * 1024);
    return ReadPboHeader(reader, resistance);
}

std::optional<std::size_t> FindEntry(const PboHeader& header, std::string_view name)
{
    const auto sameSeparators = [](char a, char b) { return Unslashed(a) == Unslashed(b); };
    const auto sameFolded = [](char a, char b) { return Folded(a) == Folded(b); };
    std::optional<std::size_t> exact;
    std::optional<std::size_t> folded;
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const std::string& stored = header.entries[i].Name;
        if (stored.size() != name.size())
            continue;
        // Of several entries of one name the last counts: the unpacker
        // writes them in order, so the last is the file it leaves.
        if (std::equal(stored.begin(), stored.end(), name.begin(), sameSeparators))
            exact = i;
        else if (std::equal(stored.begin(), stored.end(), name.begin(), sameFolded))
            folded = i;
    }
    return exact ? exact : folded;
}

void ReadEntryData(const std::string& archivePath, const PboHeader& header, std::size_t index,
                   const std::function<void(std::span<const std::byte>)>& sink)
{
    const TPboEntry& entry = header.entries.at(index);
    const std::string where = " for entry " + entry.Name + " in " + archivePath;
    std::uint64_t offset = header.dataOffset;
    for (std::size_t i = 0; i <= index; ++i) {
        if (header.entries[i].DataSize < 0)
            throw PboError("Invalid data size" + std::string(" for entry ") + header.entries[i].Name + " in " +
                           archivePath);
        if (i < index)
            offset += static_cast<std::uint64_t>(header.entries[i].DataSize);
    }
    if (!IsKnownPackingMethod(entry))
        throw PboError("Unknown packing method " + PackingMethodText(entry.PackingMethod) + where);

    File file(archivePath, File::Mode::Read);
    BufferedReader reader(file, archivePath);
    reader.Skip(offset);
    const auto stored = static_cast<std::uint64_t>(entry.DataSize);
    if (IsCompressed(entry)) {
        const LzssResult result = LzssDecompress(reader, stored, entry.OriginalSize, sink);
        ThrowOnLzssProblem(result.status, where);
        return;
    }
    for (std::uint64_t remaining = stored; remaining > 0;) {
        auto span = reader.Peek(remaining);
        if (span.empty())
            ThrowIoError(kReadBeyondEndOfFile, archivePath);
        sink(span);
        reader.Consume(span.size());
        remaining -= span.size();
    }
}

}  // namespace tarnwell
