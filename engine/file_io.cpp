#include "engine/file_io.h"

#include "engine/errors.h"
#include "engine/sha1.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {
namespace {

// A short hidden name for a temporary file, unlikely to be taken.
std::string TemporaryFileName()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".tarnwell-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[pick(random)];
    return name;
}

[[noreturn]] void RefuseKind(const struct stat& st, const std::string& path)
{
    if (S_ISLNK(st.st_mode))
        throw PboError("Is a symbolic link, so it cannot be replaced by an archive: " + path);
    throw PboError("Is not a regular file, so it cannot be replaced by an archive: " + path);
}

// How many names the temporary file tries before it gives up.
constexpr int kNameAttempts = 100;

}  // namespace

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

void RefuseUnlessRegularFileOrMissing(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        ThrowLastIoError(path);
    }
    if (!S_ISREG(st.st_mode))
        RefuseKind(st, path);
}

ReplacementFile::ReplacementFile(const std::string& path, Temporary preferred) : path_(path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base_ = slash == std::string::npos ? path : path.substr(slash + 1);
    int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        ThrowLastIoError(path);
    dir_ = File(dirFd, folder);

    int fd = -1;
    if (preferred == Temporary::Unnamed) {
        fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // File systems without unnamed files say so in one of these ways.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowLastIoError(path);
        unnamed_ = fd >= 0;
    }
    for (int attempt = 0; fd < 0; ++attempt) {
        std::string name = TemporaryFileName();
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            tempName_ = std::move(name);
        else if (errno != EEXIST || attempt == kNameAttempts)
            ThrowLastIoError(path);
    }
    file_ = File(fd, path);
}

ReplacementFile::~ReplacementFile()
{
    if (!tempName_.empty())
        ::unlinkat(dir_.Descriptor(), tempName_.c_str(), 0);
}

void ReplacementFile::GiveName()
{
    const std::string viaProc = "/proc/self/fd/" + std::to_string(file_.Descriptor());
    for (int attempt = 0;; ++attempt) {
        std::string name = TemporaryFileName();
        int done = ::linkat(file_.Descriptor(), "", dir_.Descriptor(), name.c_str(), AT_EMPTY_PATH);
        if (done != 0 && errno != EEXIST)  // AT_EMPTY_PATH needs a capability that users lack
            done = ::linkat(AT_FDCWD, viaProc.c_str(), dir_.Descriptor(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (done == 0) {
            tempName_ = std::move(name);
            return;
        }
        if (errno != EEXIST || attempt == kNameAttempts)
            ThrowLastIoError(path_);
    }
}

void ReplacementFile::Commit(const std::string& backupPath)
{
    // The file gets a name while it is still open, so that a failed close
    // can still remove it; that name lives only until the next step.
    if (tempName_.empty())
        GiveName();
    file_.Close();
    PutInPlace(backupPath);
    tempName_.clear();
}

void ReplacementFile::PutInPlace(const std::string& backupPath)
{
    const int dir = dir_.Descriptor();
    const char* temp = tempName_.c_str();
    const char* base = base_.c_str();
    struct stat st {};
    if (::fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || ::renameat(dir, temp, dir, base) != 0)
            ThrowLastIoError(path_);
        return;
    }
    if (!S_ISREG(st.st_mode))
        RefuseKind(st, path_);

    // Exchanging the two names replaces the old file at once. Renaming over
    // it would make ext4 write the new file's data out before the rename
    // returns, which costs as much as the whole pack.
    if (::renameat2(dir, temp, dir, base, RENAME_EXCHANGE) == 0) {
        // The temporary name now holds the old file.
        if (backupPath.empty()) {
            ::unlinkat(dir, temp, 0);
            return;
        }
        struct stat older {};
        const bool olderBackup = ::lstat(backupPath.c_str(), &older) == 0 && S_ISREG(older.st_mode);
        const bool keptOld =
            olderBackup ? ::renameat2(dir, temp, AT_FDCWD, backupPath.c_str(), RENAME_EXCHANGE) == 0
                        : ::renameat(dir, temp, AT_FDCWD, backupPath.c_str()) == 0;
        if (keptOld) {
            if (olderBackup)
                ::unlinkat(dir, temp, 0);  // now the older backup
            return;
        }
        const int error = errno;
        if (::renameat2(dir, temp, dir, base, RENAME_EXCHANGE) != 0)
            tempName_.clear();  // the old file stays under the temporary name rather than be lost
        ThrowIoError(error, backupPath);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        ThrowLastIoError(path_);

    // A file system that cannot exchange names: the old file steps aside
    // (as the backup, or under the temporary name) and the new one takes
    // its name.
    if (!backupPath.empty() && ::renameat(dir, base, AT_FDCWD, backupPath.c_str()) != 0)
        ThrowLastIoError(backupPath);
    if (::renameat(dir, temp, dir, base) != 0) {
        const int error = errno;
        if (!backupPath.empty())
            ::renameat(AT_FDCWD, backupPath.c_str(), dir, base);
        ThrowIoError(error, path_);
    }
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
