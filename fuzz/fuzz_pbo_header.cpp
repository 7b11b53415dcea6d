// Reads an archive's header from arbitrary bytes: it must end with a header
// or a clean error, never a crash, a leak or a hang.

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/pbo_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwell;
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const bool resistance = size >= kResistanceProductHeader.size() &&
                            std::equal(kResistanceProductHeader.begin(), kResistanceProductHeader.end(), bytes.begin());
    MemorySource source(bytes);
    BufferedReader reader(source, "fuzz.pbo", 4096);
    try {
        PboHeader header = ReadPboHeader(reader, resistance);
        std::uint64_t sum = 0;
        for (const TPboEntry& entry : header.entries)
            sum += static_cast<std::uint32_t>(entry.DataSize) + entry.Name.size();
        volatile std::uint64_t sink = sum;
        (void)sink;
    } catch (const TarnwellError&) {
    }
    return 0;
}
