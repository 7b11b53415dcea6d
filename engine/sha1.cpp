/*
 * Computes SHA-1 over input fed in pieces. Update buffers bytes into 64-byte blocks and hands each
 * full block to Compress, which mixes it into the five-word state. Finish sends the padding and
 * bit length through Update, then writes the state out as the digest, so Finish comes after every
 * Update.
 */
#include "engine/sha1.h"

#include <cstring>

namespace tarnwell {
namespace {

constexpr std::uint32_t RotateLeft(std::uint32_t value, int bits)
{
    // bits must lie in 1..31, since a shift by 32 is undefined; callers pass only 1, 5 and 30.
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::Compress(const std::byte* block)
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        // Each schedule word is four input bytes taken big-endian.
        w[t] = (static_cast<std::uint32_t>(block[4 * t]) << 24) | (static_cast<std::uint32_t>(block[4 * t + 1]) << 16) |
               (static_cast<std::uint32_t>(block[4 * t + 2]) << 8) | static_cast<std::uint32_t>(block[4 * t + 3]);
    }
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        std::uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void Sha1::Update(std::span<const std::byte> data)
{
    length_ += data.size();
    std::size_t pos = 0;
    // A partly filled block is topped up first; input too short to fill it is only buffered.
    if (used_ > 0) {
        std::size_t take = std::min(data.size(), block_.size() - used_);
        std::memcpy(block_.data() + used_, data.data(), take);
        used_ += take;
        pos = take;
        if (used_ < block_.size())
            return;
        Compress(block_.data());
        used_ = 0;
    }
    // Whole blocks are compressed straight from the input; the tail, under 64 bytes, waits in
    // block_.
    for (; data.size() - pos >= block_.size(); pos += block_.size())
        Compress(data.data() + pos);
    std::memcpy(block_.data(), data.data() + pos, data.size() - pos);
    used_ = data.size() - pos;
}

Sha1Digest Sha1::Finish()
{
    // The bit count is taken before the padding passes through Update, which also adds to length_.
    const std::uint64_t bits = length_ * 8;
    // A one bit, zeros up to 56 bytes into a block, then the length in bits.
    std::byte pad[72]{};
    pad[0] = std::byte{0x80};
    // used_ of 50 gives 6, and 6 + 8 bytes fill the block; used_ of 56 gives 64, and 72 bytes, the
    // whole pad, fill two blocks.
    std::size_t padSize = (used_ < 56 ? 56 - used_ : 120 - used_);
    for (int i = 0; i < 8; ++i)
        pad[padSize + i] = static_cast<std::byte>(bits >> (56 - 8 * i));
    Update({pad, padSize + 8});

    Sha1Digest digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::byte>(state_[i] >> (24 - 8 * j));
    return digest;
}

std::string ToHex(const Sha1Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : digest) {
        // The high nibble is written first.
        text.push_back(digits[static_cast<unsigned>(b) >> 4]);
        text.push_back(digits[static_cast<unsigned>(b) & 15]);
    }
    return text;
}

}  // namespace tarnwell
