#pragma once
// SHA-1 (FIPS 180-4), fed in pieces. The later games end an archive with the
// SHA-1 of everything before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarnwell {

using Sha1Digest = std::array<std::byte, 20>;

class Sha1 {
public:
    Sha1();
    void Update(std::span<const std::byte> data);
    // The digest of everything fed so far; the object must not be fed again.
    Sha1Digest Finish();

private:
    void Compress(const std::byte* block);

    std::array<std::uint32_t, 5> state_;
    std::array<std::byte, 64> block_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;  // bytes fed
};

// Forty lowercase hexadecimal digits.
std::string ToHex(const Sha1Digest& digest);

}  // namespace tarnwell
