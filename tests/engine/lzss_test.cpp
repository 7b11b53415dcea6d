/*
 * Runs LzssDecompress over packed strings built with LzssStream and checks what it delivers.
 * Decode wraps the string in a MemorySource and a BufferedReader and offers at most packedSize of
 * its bytes. It records the status, the output, the size of each piece passed to the sink, and
 * where the reader stopped. The cases cover literals, references that overlap their own output or
 * reach before the start, a window that has wrapped, a stop at the unpacked size, each error
 * status and an empty output.
 */
#include "engine/file_io.h"
#include "engine/lzss.h"
#include "tests/support/lzss_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

using test::LzssStream;

// The result of one decode. pieces keeps the size of every sink call, so a test can see how
// blockSize cut the output. readerOffset is the reader's position once the call has returned.
struct Decoded {
    LzssResult result;
    std::string output;
    std::vector<std::size_t> pieces;
    std::uint64_t readerOffset = 0;
};

// packedSize defaults to UINT64_MAX, so the whole string is offered. A smaller value cuts the
// input short even though the later bytes still exist in the source.
Decoded Decode(const std::string& packed, std::uint64_t unpackedSize, std::size_t blockSize = 8192,
               std::uint64_t packedSize = UINT64_MAX)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(packed.data()), packed.size());
    MemorySource source(bytes);
    BufferedReader reader(source, "test", 16);
    Decoded d;
    // std::min keeps the size given to the decoder within the string's length, so the UINT64_MAX
    // default becomes packed.size().
    d.result = LzssDecompress(reader, std::min<std::uint64_t>(packedSize, packed.size()), unpackedSize,
                              [&](std::span<const std::byte> piece) {
                                  d.output.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                                  d.pieces.push_back(piece.size());
                              }, blockSize);
    d.readerOffset = reader.Offset();
    return d;
}

TEST(Lzss, UnpacksLiteralsAndBackReferences)
{
    // After "ab", Ref(2, 7) copies each byte from two back as it writes, giving "ababababa". After
    // "ab", Ref(4, 5) starts two bytes before the start, so it yields two spaces, then "ab", then
    // the first space it wrote, giving "ab  ab ".
    const struct {
        const char* what;
        LzssStream stream;
        std::string expected;
    } cases[] = {
        {"literals only, over two flag bytes", LzssStream().Literal("0123456789"), "0123456789"},
        {"a reference to earlier output", LzssStream().Literal("abcd-").Ref(5, 4), "abcd-abcd"},
        {"a reference that overlaps what it writes", LzssStream().Literal("ab").Ref(2, 7), "ababababa"},
        {"a reference wholly before the start gives spaces", LzssStream().Ref(3, 3).Literal("x"), "   x"},
        {"a reference straddling the start", LzssStream().Literal("ab").Ref(4, 5), "ab  ab "},
        {"the farthest reference, 4,095 back", LzssStream().Literal("xyz" + std::string(4092, '.')).Ref(4095, 3),
         "xyz" + std::string(4092, '.') + "xyz"},
    };
    for (const auto& c : cases) {
        Decoded d = Decode(c.stream.WithChecksumOf(c.expected), c.expected.size());
        EXPECT_EQ(d.result.status, LzssStatus::Ok) << c.what;
        EXPECT_EQ(d.output, c.expected) << c.what;
        EXPECT_EQ(d.result.produced, c.expected.size()) << c.what;
    }
}

TEST(Lzss, ReachesBackAcrossMoreThanOneWindow)
{
    // 5,000 literals, then a reference 4,095 back: the window has wrapped.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    LzssStream stream;
    stream.Literal(text).Ref(4095, 18);
    // The reference starts at 5,000 − 4,095 = 905, so it copies text[905..922].
    std::string expected = text + text.substr(5000 - 4095, 18);
    Decoded d = Decode(stream.WithChecksumOf(expected), expected.size(), 1000);
    EXPECT_EQ(d.result.status, LzssStatus::Ok);
    EXPECT_EQ(d.output, expected);
    // With blockSize 1000, the 5,018 bytes reach the sink as five full blocks and a last piece of
    // 18.
    EXPECT_EQ(d.pieces, (std::vector<std::size_t>{1000, 1000, 1000, 1000, 1000, 18}));
}

TEST(Lzss, StopsAtTheUnpackedSizeAndReadsNothingAfterTheChecksum)
{
    // The last reference is cut to the size; the bytes after the checksum
    // belong to the next entry.
    const std::string packed = LzssStream().Literal("abc").Ref(3, 18).WithChecksumOf("abcabcab") + "tail";
    Decoded d = Decode(packed, 8);
    EXPECT_EQ(d.result.status, LzssStatus::Ok);
    EXPECT_EQ(d.output, "abcabcab");
    // Both consumed and the reader's offset stop 4 bytes short of the string's end, the length of
    // "tail". Ref(3, 18) was cut to the 5 bytes that the unpacked size of 8 left after "abc".
    EXPECT_EQ(d.result.consumed, packed.size() - 4);
    EXPECT_EQ(d.readerOffset, packed.size() - 4);
}

TEST(Lzss, ReportsWhatItCannotUnpack)
{
    const std::string good = LzssStream().Literal("abcd").Ref(4, 4).WithChecksumOf("abcdabcd");
    const struct {
        const char* what;
        std::string packed;
        std::uint64_t packedSize;
        LzssStatus status;
    } cases[] = {
        {"a wrong checksum", LzssStream().Literal("abcd").Ref(4, 4).WithChecksum(1), UINT64_MAX,
         LzssStatus::ChecksumMismatch},
        {"the input ends inside the data", good.substr(0, 4), UINT64_MAX, LzssStatus::Truncated},
        {"the input ends inside the checksum", good.substr(0, good.size() - 1), UINT64_MAX, LzssStatus::Truncated},
        {"the stored size ends before the input does", good, good.size() - 2, LzssStatus::Truncated},
        {"a reference of distance 0", LzssStream().Literal("ab").Ref(0, 3).WithChecksum(0), UINT64_MAX,
         LzssStatus::BadReference},
    };
    for (const auto& c : cases) {
        // Every case asks for 8 bytes, the length of "abcdabcd". Whatever the failure, consumed
        // must not pass the bytes actually offered.
        Decoded d = Decode(c.packed, 8, 8192, c.packedSize);
        EXPECT_EQ(d.result.status, c.status) << c.what;
        EXPECT_LE(d.result.consumed, std::min<std::uint64_t>(c.packedSize, c.packed.size())) << c.what;
    }
    Decoded bad = Decode(LzssStream().Literal("abcd").Ref(4, 4).WithChecksum(1), 8);
    EXPECT_EQ(bad.output, "abcdabcd");
    EXPECT_EQ(bad.result.storedChecksum, 1u);
    // On a mismatch the full output still reaches the sink. For "abcdabcd" the computed value is
    // twice the byte sum of "abcd": 2 × 394 = 788.
    EXPECT_EQ(bad.result.computedChecksum, 2u * ('a' + 'b' + 'c' + 'd'));
}

TEST(Lzss, AnEmptyOutputNeedsOnlyTheChecksum)
{
    // Four zero bytes with an unpacked size of 0 make the whole input the checksum, and the sink
    // is never called.
    Decoded d = Decode(std::string(4, '\0'), 0);
    EXPECT_EQ(d.result.status, LzssStatus::Ok);
    EXPECT_TRUE(d.pieces.empty());
}

}  // namespace
}  // namespace tarnwell
