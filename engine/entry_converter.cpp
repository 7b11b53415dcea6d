#include "engine/entry_converter.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/lzss.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

std::vector<std::byte> ReadEntryAt(File& archive, std::uint64_t offset, const TPboEntry& entry, std::size_t limit,
                                   const std::string& where)
{
    const auto stored = static_cast<std::uint64_t>(std::max<std::int32_t>(entry.DataSize, 0));
    const std::uint64_t wanted = std::min<std::uint64_t>(UnpackedSize(entry), limit);
    // A few unpacked bytes take at most a flag byte and two bytes each.
    const std::uint64_t toRead =
        IsCompressed(entry) && wanted < stored / 3 ? std::min<std::uint64_t>(stored, 3 * wanted + 1) : stored;
    std::vector<std::byte> raw(IsCompressed(entry) ? static_cast<std::size_t>(toRead)
                                                   : static_cast<std::size_t>(std::min(stored, wanted)));
    for (std::size_t got = 0; got < raw.size();) {
        const std::size_t n = archive.ReadAt(offset + got, raw.data() + got, raw.size() - got);
        if (n == 0)
            ThrowIoError(kReadBeyondEndOfFile, archive.Path());
        got += n;
    }
    if (!IsCompressed(entry))
        return raw;
    std::vector<std::byte> unpacked;
    // A header may claim any unpacked size; the stream cannot give more than
    // nine times its own.
    unpacked.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, 9 * raw.size() + 16)));
    MemorySource source(raw);
    BufferedReader reader(source);
    const LzssResult result = LzssDecompress(reader, raw.size(), wanted, [&](std::span<const std::byte> block) {
        unpacked.insert(unpacked.end(), block.begin(), block.end());
    });
    // Cut short on purpose, the checksum cannot be checked: only the bytes
    // count.
    if (wanted == UnpackedSize(entry) || unpacked.size() < wanted)
        ThrowOnLzssProblem(result.status, where);
    return unpacked;
}

}  // namespace tarnwell
