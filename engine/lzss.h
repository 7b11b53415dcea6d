#pragma once
// The LZSS compression of "Cprs" entries. Each flag byte governs up to eight
// items, read from its low bit up: a set bit is one literal byte, a clear bit
// a two-byte back-reference b1 b2 that copies (b2 & 0x0F) + 3 bytes from
// b1 + ((b2 & 0xF0) << 4) bytes back in the output; the part of a reference
// that reaches before the start of the output yields spaces. The unpacked
// bytes are followed by their additive checksum: the sum of the bytes, taken
// as unsigned, as a little-endian 32-bit number.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <span>

namespace tarnwell {

class BufferedReader;

enum class LzssStatus {
    Ok,
    ChecksumMismatch,  // every byte unpacked, but the checksum disagrees
    Truncated,         // the compressed bytes ended before the unpacked size was reached
    BadReference,      // a back-reference of distance 0
};

struct LzssResult {
    LzssStatus status = LzssStatus::Ok;
    std::uint64_t produced = 0;  // unpacked bytes handed to the sink
    std::uint64_t consumed = 0;  // compressed bytes read, the checksum included
    std::uint32_t storedChecksum = 0;
    std::uint32_t computedChecksum = 0;
};

// Receives the unpacked bytes in consecutive pieces of blockSize bytes, the
// last piece possibly shorter.
using LzssSink = std::function<void(std::span<const std::byte>)>;

// Unpacks unpackedSize bytes from the reader, reading no more than packedSize
// compressed bytes, then reads and checks the checksum. Bytes of packedSize
// left over after the checksum are not read. A sink that throws ends the
// decoding.
LzssResult LzssDecompress(BufferedReader& in, std::uint64_t packedSize, std::uint64_t unpackedSize,
                          const LzssSink& sink, std::size_t blockSize = 8192);

// What went wrong, as a phrase ("checksum mismatch of the compressed data");
// empty for Ok.
std::string LzssProblem(LzssStatus status);
// Raises a PboError of the problem, capitalised, followed by where
// (" for entry NAME in ARCHIVE"), unless the status is Ok.
void ThrowOnLzssProblem(LzssStatus status, const std::string& where);

}  // namespace tarnwell
