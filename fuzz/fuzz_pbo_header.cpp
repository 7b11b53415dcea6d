// Reads an archive from arbitrary bytes: its header with any header
// extension, each compressed entry's LZSS data, and its trailer. Each must end
// with a result or a clean error, never a crash, a leak or a hang.

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/lzss.h"
#include "engine/pbo_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tarnwell;

// Unpacked bytes decoded per entry at most, to keep each input quick.
constexpr std::uint64_t kMaxUnpacked = 1 << 20;

void DecodeEntries(std::span<const std::byte> bytes, const PboHeader& header)
{
    std::uint64_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        const std::uint64_t stored = static_cast<std::uint32_t>(entry.DataSize);
        if (offset >= bytes.size())
            return;
        if (IsCompressed(entry)) {
            MemorySource source(bytes.subspan(offset));
            BufferedReader reader(source, "fuzz.pbo", 512);
            std::uint64_t sum = 0;
            const LzssResult result =
                LzssDecompress(reader, stored, std::min<std::uint64_t>(entry.OriginalSize, kMaxUnpacked),
                               [&](std::span<const std::byte> piece) { sum += piece.size(); }, 8192);
            if (result.produced != sum || result.consumed > stored)
                __builtin_trap();
        }
        offset += stored;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const bool resistance = size >= kResistanceProductHeader.size() &&
                            std::equal(kResistanceProductHeader.begin(), kResistanceProductHeader.end(), bytes.begin());
    MemorySource source(bytes);
    BufferedReader reader(source, "fuzz.pbo", 4096);
    try {
        PboHeader header = ReadPboHeader(reader, resistance);
        std::uint64_t sum = 0;
        for (const TPboEntry& entry : header.entries)
            sum += static_cast<std::uint32_t>(entry.DataSize) + entry.Name.size() + UnpackedSize(entry);
        for (const PboProperty& property : header.properties)
            sum += property.key.size() + property.value.size();
        volatile std::uint64_t sink = sum;
        (void)sink;
        DecodeEntries(bytes, header);

        MemorySource whole(bytes);
        BufferedReader again(whole, "fuzz.pbo", 4096);
        const PboTrailer trailer = ReadPboTrailer(again, header.dataOffset + header.dataSize);
        if (trailer.missing == 0 && header.dataOffset + header.dataSize + trailer.size != size)
            __builtin_trap();
    } catch (const TarnwellError&) {
    }
    return 0;
}
