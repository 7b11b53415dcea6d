/*
 * Checks Sha1 against known digests, feeding each message through Update in pieces of several
 * sizes so that the result must not depend on how the input is split.
 */
#include "engine/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

std::span<const std::byte> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Feeds the message in slices of piece bytes, the last one shorter when the size is not a multiple
// of piece. An empty message makes no Update call, so Finish alone must give the empty-input
// digest.
std::string Digest(const std::string& message, std::size_t piece)
{
    Sha1 sha;
    for (std::size_t pos = 0; pos < message.size(); pos += piece)
        sha.Update(AsBytes(message).subspan(pos, std::min(piece, message.size() - pos)));
    return ToHex(sha.Finish());
}

// The FIPS 180 examples, and messages whose padding fills a block exactly or
// spills into a second one.
TEST(Sha1, MatchesTheStandardVectorsFedInAnyPieces)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
        {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
    };
    // A 55-byte message plus its padding byte and 8-byte length fills one 64-byte block exactly.
    // 64 bytes push the padding into a second block.
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000000}})
            EXPECT_EQ(Digest(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
}

}  // namespace
}  // namespace tarnwell
