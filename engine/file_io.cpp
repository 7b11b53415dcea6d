#include "engine/file_io.h"

#include "engine/errors.h"
#include "engine/sha1.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

File::File(const std::string& path, Mode mode, unsigned permissions) : path_(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    case Mode::Truncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        ThrowLastIoError(path);
    if (mode == Mode::Read) {
        // A folder opens for reading on POSIX; as a file it is not accessible.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            ThrowIoError(EISDIR, path);
        }
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

File::~File()
{
    if (fd_ >= 0)
        ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

std::size_t File::ReadSome(std::byte* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowLastIoError(path_);
    }
}

std::size_t File::ReadFull(std::byte* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = ReadSome(buffer + done, size - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::size_t File::ReadAt(std::uint64_t offset, std::byte* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowLastIoError(path_);
    }
}

void File::SeekBy(std::uint64_t size)
{
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0)
        ThrowLastIoError(path_);
}

void File::WriteAll(const std::byte* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowLastIoError(path_);
        }
        if (n == 0)
            ThrowIoError(ENOSPC, path_);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::optional<std::size_t> File::CopyRangeTo(File& out, std::size_t size)
{
    for (;;) {
        ssize_t n = ::copy_file_range(fd_, nullptr, out.fd_, nullptr, size, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        switch (errno) {
        case EINTR:
            continue;
        case EXDEV:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
        case EBADF:
            return std::nullopt;
        default:
            ThrowLastIoError(out.path_);
        }
    }
}

void File::SetPermissions(unsigned permissions)
{
    if (::fchmod(fd_, static_cast<mode_t>(permissions)) != 0)
        ThrowLastIoError(path_);
}

void File::Close()
{
    if (fd_ < 0)
        return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowLastIoError(path_);
}

std::size_t MemorySource::ReadSome(std::byte* buffer, std::size_t size)
{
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
    position_ = 0;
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
    if (auto* file = dynamic_cast<File*>(&source_); file && !atEnd_) {
        if (fileSize_ < 0) {
            struct stat st {};
            fileSize_ = ::fstat(file->fd_, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
        }
        if (fileSize_ > 0) {
            // Never past the end: the offset stays the count of bytes there are.
            const auto fileSize = static_cast<std::uint64_t>(fileSize_);
            const std::uint64_t step = std::min(size, fileSize > offset_ ? fileSize - offset_ : 0);
            file->SeekBy(step);
            offset_ += step;
            if (step < size)
                atEnd_ = true;
            return;
        }
    }
    while (size > 0) {
        auto span = Peek(size);
        if (span.empty())
            return;
        Consume(span.size());
        size -= span.size();
    }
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
