#pragma once
// Builds LZSS streams by hand, item by item, for fixtures: literals and
// back-references grouped under flag bytes, then the checksum.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::test {

class LzssStream {
public:
    LzssStream& Literal(std::string_view bytes)
    {
        for (char c : bytes)
            Item(true, std::string(1, c));
        return *this;
    }
    // Copies length bytes (3 to 18) from distance bytes back (0 to 4,095).
    LzssStream& Ref(unsigned distance, unsigned length)
    {
        std::string item;
        item.push_back(static_cast<char>(distance & 0xFF));
        item.push_back(static_cast<char>(((distance >> 4) & 0xF0) | ((length - 3) & 0x0F)));
        return Item(false, item);
    }
    // The stream with the checksum of the given unpacked bytes.
    std::string WithChecksumOf(std::string_view unpacked) const
    {
        std::uint32_t sum = 0;
        for (char c : unpacked)
            sum += static_cast<unsigned char>(c);
        return WithChecksum(sum);
    }
    std::string WithChecksum(std::uint32_t sum) const
    {
        std::string out = bytes_;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((sum >> (8 * i)) & 0xFF));
        return out;
    }

private:
    LzssStream& Item(bool literal, const std::string& item)
    {
        if (bit_ == 8) {
            flagAt_ = bytes_.size();
            bytes_.push_back('\0');
            bit_ = 0;
        }
        if (literal)
            bytes_[flagAt_] = static_cast<char>(static_cast<unsigned char>(bytes_[flagAt_]) | (1u << bit_));
        ++bit_;
        bytes_ += item;
        return *this;
    }

    std::string bytes_;
    std::size_t flagAt_ = 0;
    int bit_ = 8;
};

}  // namespace tarnwell::test
