/*
 * Holds the test hook for commit steps and implements buffered reading and writing. BufferedReader
 * pulls blocks from a ByteSource into its buffer, hands them out through Peek and Consume, and
 * counts the offset consumed. Consumed bytes reach the digest only when the buffer is refilled or
 * the digest changes. BufferedWriter collects writes and hashes each block just before it goes to
 * the File.
 */
#include "engine/file_io.h"

#include "engine/errors.h"
#include "engine/sha1.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnwell {
namespace {

std::function<int(CommitStep)>& CommitHook()
{
    // One hook for the whole process, made on first use; empty until a test sets one.
    static std::function<int(CommitStep)> hook;
    return hook;
}

}  // namespace

void SetCommitStepHook(std::function<int(CommitStep)> hook)
{
    CommitHook() = std::move(hook);
}

int CommitStepFault(CommitStep step)
{
    const auto& hook = CommitHook();
    return hook ? hook(step) : 0;
}

std::size_t File::ReadFull(std::byte* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = ReadSome(buffer + done, size - done);
        // ReadSome gives 0 only at the end, so a short count means the source has ended.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::size_t MemorySource::ReadSome(std::byte* buffer, std::size_t size)
{
    // offset_ never passes data_.size(), so the subtraction cannot wrap; at the end n is 0 and the
    // offset stays.
    std::size_t n = std::min(size, data_.size() - offset_);
    if (n > 0)
        std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
}

BufferedReader::BufferedReader(ByteSource& source, std::string path, std::size_t bufferSize)
    : source_(source), path_(std::move(path)), buffer_(bufferSize)
{
}

bool BufferedReader::Fill()
{
    if (position_ < end_)
        return true;
    if (atEnd_)
        return false;
    // The bytes consumed from this buffer are hashed before it is overwritten; hashed_ restarts
    // with position_ at 0.
    HashConsumed();
    position_ = 0;
    hashed_ = 0;
    end_ = source_.ReadSome(buffer_.data(), buffer_.size());
    if (end_ == 0)
        atEnd_ = true;
    return end_ > 0;
}

bool BufferedReader::ReadByte(std::uint8_t& byte)
{
    if (!Fill())
        return false;
    byte = static_cast<std::uint8_t>(buffer_[position_]);
    ++position_;
    ++offset_;
    return true;
}

void BufferedReader::ReadExact(std::byte* buffer, std::size_t size)
{
    while (size > 0) {
        auto span = Peek(size);
        if (span.empty())
            ThrowIoError(kReadBeyondEndOfFile, path_);
        std::memcpy(buffer, span.data(), span.size());
        Consume(span.size());
        buffer += span.size();
        size -= span.size();
    }
}

std::uint32_t BufferedReader::ReadUInt32LE()
{
    std::byte b[4];
    ReadExact(b, 4);
    // Bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void BufferedReader::Skip(std::uint64_t size)
{
    const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - position_));
    Consume(buffered);
    size -= buffered;
    if (size == 0)
        return;
    // Everything buffered was consumed above, so the file's position equals the reader's offset
    // and a seek keeps them together; with a digest the bytes must be read to be hashed, so there
    // is no seek.
    if (auto* file = dynamic_cast<File*>(&source_); file && !atEnd_ && !digest_) {
        if (fileSize_ < 0)
            fileSize_ = file->RegularFileSize();
        if (fileSize_ > 0) {
            // Never past the end: the offset stays the count of bytes there are.
            const auto fileSize = static_cast<std::uint64_t>(fileSize_);
            // Example: a 1,000-byte file, offset 900, skip 300: step is 100, the offset ends at
            // 1,000 and atEnd_ is set.
            const std::uint64_t step = std::min(size, fileSize > offset_ ? fileSize - offset_ : 0);
            file->SeekBy(step);
            offset_ += step;
            if (step < size)
                atEnd_ = true;
            return;
        }
    }
    // A source that is no file, a file of no known size, or a reader with a digest reads and
    // drops; the end stops it quietly.
    while (size > 0) {
        auto span = Peek(size);
        if (span.empty())
            return;
        Consume(span.size());
        size -= span.size();
    }
}

void BufferedReader::HashConsumed()
{
    // Peeked bytes not yet consumed are left for a later call, so only consumed bytes are hashed.
    if (digest_ && position_ > hashed_)
        digest_->Update({buffer_.data() + hashed_, position_ - hashed_});
    hashed_ = position_;
}

void BufferedReader::HashInto(Sha1* digest)
{
    HashConsumed();
    digest_ = digest;
}

std::span<const std::byte> BufferedReader::Peek(std::size_t maxSize)
{
    if (!Fill())
        return {};
    return {buffer_.data() + position_, std::min(maxSize, end_ - position_)};
}

BufferedWriter::BufferedWriter(File& file, std::size_t bufferSize) : file_(file), buffer_(bufferSize)
{
}

std::span<std::byte> BufferedWriter::Space(std::size_t minSize)
{
    if (buffer_.size() - used_ < minSize)
        Flush();
    return {buffer_.data() + used_, buffer_.size() - used_};
}

void BufferedWriter::Write(const std::byte* data, std::size_t size)
{
    // Data at least a buffer long skip the copy; flushing first keeps the file and the digest in
    // write order.
    if (size >= buffer_.size()) {
        Flush();
        if (digest_)
            digest_->Update({data, size});
        file_.WriteAll(data, size);
        return;
    }
    auto room = Space(size);
    std::memcpy(room.data(), data, size);
    Commit(size);
}

void BufferedWriter::Flush()
{
    if (used_ > 0) {
        if (digest_)
            digest_->Update({buffer_.data(), used_});
        file_.WriteAll(buffer_.data(), used_);
        used_ = 0;
    }
}

}  // namespace tarnwell
