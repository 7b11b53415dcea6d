/*
 * Unpacks LZSS data for LzssDecompress through a single-use Decoder. Next takes each compressed
 * byte from the BufferedReader against the packed-size budget. Put writes each unpacked byte into
 * a 4,096-byte ring window for later back-references, adds it to the checksum and gathers it into
 * a block that Flush hands to the sink. Once the unpacked size is reached, the last block is
 * flushed and the stored checksum read and compared.
 */
#include "engine/lzss.h"

#include "engine/errors.h"
#include "engine/file_io.h"

#include <array>
#include <cctype>
#include <vector>

namespace tarnwell {
namespace {

// Back-references reach at most 4,095 bytes back.
constexpr std::size_t kWindowSize = 4096;

class Decoder {
public:
    Decoder(BufferedReader& in, std::uint64_t packedSize, std::uint64_t unpackedSize, const LzssSink& sink,
            std::size_t blockSize)
        : in_(in), budget_(packedSize), remaining_(unpackedSize), sink_(sink), block_(blockSize)
    {
        // Slots not yet written are read by references before the start of
        // the output, which yield spaces.
        window_.fill(std::byte{' '});
    }

    LzssResult Run()
    {
        while (remaining_ > 0) {
            std::uint8_t flags = 0;
            if (!Next(flags))
                return Finish(LzssStatus::Truncated);
            // Bits left in the last flag byte once the output is complete are ignored.
            for (int bit = 0; bit < 8 && remaining_ > 0; ++bit, flags >>= 1) {
                std::uint8_t b1 = 0, b2 = 0;
                if (flags & 1) {
                    if (!Next(b1))
                        return Finish(LzssStatus::Truncated);
                    Put(static_cast<std::byte>(b1));
                    continue;
                }
                if (!Next(b1) || !Next(b2))
                    return Finish(LzssStatus::Truncated);
                // Example: b1 0x34 and b2 0x12 give distance 0x34 + 0x100 = 308 and length 2 + 3 =
                // 5.
                const std::size_t distance = b1 + (static_cast<std::size_t>(b2 & 0xF0) << 4);
                if (distance == 0)
                    return Finish(LzssStatus::BadReference);
                std::size_t length = (b2 & 0x0F) + 3;
                // Example: at position 2, distance 5 lands on slot 4,093, still a space, since the
                // range of size_t is a multiple of the window size.
                std::size_t from = position_ - distance;  // wraps inside the window
                // Byte by byte, so an overlapping reference repeats itself: distance 1 and length
                // 5 write the last byte five more times.
                for (; length > 0 && remaining_ > 0; --length, ++from)
                    Put(window_[from % kWindowSize]);
            }
        }
        // The sink gets every unpacked byte even when the checksum then turns out to be missing.
        Flush();
        std::uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t byte = 0;
            if (!Next(byte))
                return Finish(LzssStatus::Truncated);
            stored |= static_cast<std::uint32_t>(byte) << (8 * i);
        }
        result_.storedChecksum = stored;
        return Finish(stored == checksum_ ? LzssStatus::Ok : LzssStatus::ChecksumMismatch);
    }

private:
    bool Next(std::uint8_t& byte)
    {
        // Budget first, so no byte past packedSize is ever taken from the reader.
        if (budget_ == 0 || !in_.ReadByte(byte))
            return false;
        --budget_;
        ++result_.consumed;
        return true;
    }

    void Put(std::byte byte)
    {
        window_[position_ % kWindowSize] = byte;
        ++position_;
        // The sum wraps modulo 2^32.
        checksum_ += static_cast<std::uint8_t>(byte);
        --remaining_;
        block_[used_++] = byte;
        if (used_ == block_.size())
            Flush();
    }

    void Flush()
    {
        if (used_ == 0)
            return;
        sink_({block_.data(), used_});
        result_.produced += used_;
        used_ = 0;
    }

    LzssResult Finish(LzssStatus status)
    {
        result_.status = status;
        result_.computedChecksum = checksum_;
        return result_;
    }

    BufferedReader& in_;
    std::uint64_t budget_;
    std::uint64_t remaining_;
    const LzssSink& sink_;
    std::array<std::byte, kWindowSize> window_{};
    std::size_t position_ = 0;
    std::vector<std::byte> block_;
    std::size_t used_ = 0;
    std::uint32_t checksum_ = 0;
    LzssResult result_;
};

}  // namespace

LzssResult LzssDecompress(BufferedReader& in, std::uint64_t packedSize, std::uint64_t unpackedSize,
                          const LzssSink& sink, std::size_t blockSize)
{
    return Decoder(in, packedSize, unpackedSize, sink, blockSize).Run();
}

std::string LzssProblem(LzssStatus status)
{
    switch (status) {
    case LzssStatus::Ok:
        break;
    case LzssStatus::ChecksumMismatch:
        return "checksum mismatch of the compressed data";
    case LzssStatus::Truncated:
        return "compressed data ends early";
    case LzssStatus::BadReference:
        return "corrupt compressed data";
    }
    return {};
}

void ThrowOnLzssProblem(LzssStatus status, const std::string& where)
{
    std::string problem = LzssProblem(status);
    if (problem.empty())
        return;
    // "compressed data ends early" becomes "Compressed data ends early", followed by where.
    problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    throw PboError(problem + where);
}

}  // namespace tarnwell
