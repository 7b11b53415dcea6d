#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <csignal>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The POSIX side of the file layer.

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

// Where link() gives one of these, the file system has no hard links (vfat,
// some FUSE file systems), or will not give this file another one.
bool LinksUnsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Runs one step of a commit, unless the tests' hook makes it fail: the
// call's result, with errno set when it failed.
template <typename Call>
int Step(CommitStep step, Call call)
{
    if (const int fault = CommitStepFault(step)) {
        errno = fault;
        return -1;
    }
    return call();
}

// fchmod, unless the tests' hook makes it fail: 0, or -1 with errno set.
int PermissionsFault(int fd, mode_t mode)
{
    if (const int fault = CommitStepFault(CommitStep::KeepMode)) {
        errno = fault;
        return -1;
    }
    return ::fchmod(fd, mode);
}

// A temporary name that a commit gives a file in the archive's folder. The
// name goes when the commit ends, unless kept.
class CommitName {
public:
    explicit CommitName(int dir) : dir_(dir) {}
    ~CommitName()
    {
        if (!name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    CommitName(const CommitName&) = delete;
    CommitName& operator=(const CommitName&) = delete;

    const char* Name() const { return name_.c_str(); }
    void Set(std::string name) { name_ = std::move(name); }
    // The file has no other name left: it stays under this one rather than be lost.
    void Keep() { name_.clear(); }

private:
    int dir_;
    std::string name_;
};

// Gives a file a second name in dir, a hard link; false with errno set when
// it cannot.
bool LinkTo(CommitStep step, int fromDir, const char* from, int dir, CommitName& name)
{
    for (int attempt = 0;; ++attempt) {
        std::string candidate = TemporaryFileName();
        if (Step(step, [&] { return ::linkat(fromDir, from, dir, candidate.c_str(), 0); }) == 0) {
            name.Set(std::move(candidate));
            return true;
        }
        if (errno != EEXIST || attempt == kNameAttempts)
            return false;
    }
}

// Moves a file to a temporary name in dir; false with errno set when it cannot.
bool MoveTo(CommitStep step, int fromDir, const char* from, int dir, CommitName& name)
{
    std::string candidate = TemporaryFileName();
    for (int attempt = 0; ::faccessat(dir, candidate.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0; ++attempt) {
        if (attempt == kNameAttempts) {
            errno = EEXIST;
            return false;
        }
        candidate = TemporaryFileName();
    }
    if (Step(step, [&] { return ::renameat(fromDir, from, dir, candidate.c_str()); }) != 0)
        return false;
    name.Set(std::move(candidate));
    return true;
}

// Copies a file of dir, with its permissions where they can be set, to a new
// temporary name there.
// A failure raises the IoError of sourcePath (reading) or copyPath (the rest).
void CopyTo(int dir, const char* from, unsigned permissions, CommitName& name, const std::string& sourcePath,
            const std::string& copyPath)
{
    if (const int fault = CommitStepFault(CommitStep::CopyOld))
        ThrowIoError(fault, copyPath);
    int fd = ::openat(dir, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        ThrowLastIoError(sourcePath);
    File source(fd, sourcePath);
    for (int attempt = 0;; ++attempt) {
        std::string candidate = TemporaryFileName();
        fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name.Set(std::move(candidate));
            break;
        }
        if (errno != EEXIST || attempt == kNameAttempts)
            ThrowLastIoError(copyPath);
    }
    File copy(fd, copyPath);
    std::vector<std::byte> buffer(kIoBufferSize);
    while (const std::size_t got = source.ReadSome(buffer.data(), buffer.size()))
        copy.WriteAll(buffer.data(), got);
    // Permissions as far as the file system keeps them (vfat keeps few).
    ::fchmod(copy.Descriptor(), static_cast<mode_t>(permissions));
    copy.Close();
}

// Writes a folder's entries out to the disk, so that the renames made in it
// survive a power cut. Best effort: the renames are done, and a folder that
// cannot be flushed (or opened for it) is no reason to call them undone.
void SyncFolder(const File& folder)
{
    const int fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string PlatformErrorText(int code)
{
    switch (code) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return "File access denied";
    case kReadBeyondEndOfFile:
        return "Read beyond end of file";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(code);
    }
}

void ThrowLastIoError(const std::string& path)
{
    ThrowIoError(errno, path);
}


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

void File::SeekTo(std::uint64_t offset)
{
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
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

void File::SyncData()
{
    while (::fdatasync(fd_) != 0) {
        // A file system that keeps nothing to flush (EINVAL) has nothing to lose.
        if (errno == EINVAL || errno == EROFS)
            return;
        if (errno != EINTR)
            ThrowLastIoError(path_);
    }
}

std::int64_t File::RegularFileSize() const
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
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

void RefuseUnlessArchiveFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw PboError("Is not a regular file, so it is not read as an archive: " + path);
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
        int done = Step(CommitStep::NameUnnamed, [&] {
            return ::linkat(file_.Descriptor(), "", dir_.Descriptor(), name.c_str(), AT_EMPTY_PATH);
        });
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
    // A file that replaces another is on the disk before the old one loses
    // its name: otherwise a power cut could leave an empty file in its
    // place (ext4 writes the data out before a rename over a file, but not
    // before an exchange). A new file replaces nothing and needs no flush.
    struct stat st {};
    const bool replaces = ::fstatat(dir_.Descriptor(), base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces) {
        if (const int fault = CommitStepFault(CommitStep::FlushNew))
            ThrowIoError(fault, path_);
        file_.SyncData();
    }
    // A second Ctrl-C (or a SIGTERM) waits until the renames are done,
    // rather than leave temporary names behind.
    const InterruptsHeld held;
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
        if (errno != ENOENT || Step(CommitStep::NewInPlace, [&] { return ::renameat(dir, temp, dir, base); }) != 0)
            ThrowLastIoError(path_);
        return;
    }
    if (!S_ISREG(st.st_mode))
        RefuseKind(st, path_);
    // The backup's place was looked at when the run began; it is looked at
    // again now, since anything may have taken it meanwhile.
    bool olderBackup = false;
    if (!backupPath.empty()) {
        struct stat older {};
        if (::lstat(backupPath.c_str(), &older) == 0) {
            if (!S_ISREG(older.st_mode))
                RefuseKind(older, backupPath);
            olderBackup = true;
        } else if (errno != ENOENT) {
            ThrowLastIoError(backupPath);
        }
    }

    // First the old file is made safe: it gets a second name, which then
    // replaces the backup; the older backup keeps a temporary name until the
    // new file is in place, so that a failure can put it back. Without hard
    // links (vfat, some FUSE file systems) the old file is copied, and the
    // older backup is moved aside. Only then does the new file take the
    // path. So the path always holds the old file or the new one, and the
    // old file always stands at the path or at the backup's name.
    CommitName oldFile(dir);
    CommitName older(dir);
    if (!backupPath.empty()) {
        if (!LinkTo(CommitStep::LinkOld, dir, base, dir, oldFile)) {
            if (!LinksUnsupported(errno))
                ThrowLastIoError(backupPath);
            CopyTo(dir, base, static_cast<unsigned>(st.st_mode & 07777), oldFile, path_, backupPath);
        }
        bool olderMoved = false;
        if (olderBackup) {
            if (!LinkTo(CommitStep::LinkOlderBackup, AT_FDCWD, backupPath.c_str(), dir, older)) {
                if (!LinksUnsupported(errno) ||
                    !MoveTo(CommitStep::MoveOlderBackup, AT_FDCWD, backupPath.c_str(), dir, older))
                    ThrowLastIoError(backupPath);
                olderMoved = true;
            }
            // It is the older backup, unless something else took the
            // backup's name since it was looked at: that is left there.
            struct stat kept {};
            if (::fstatat(dir, older.Name(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(kept.st_mode)) {
                if (olderMoved && ::renameat(dir, older.Name(), AT_FDCWD, backupPath.c_str()) != 0)
                    older.Keep();
                RefuseKind(kept, backupPath);
            }
        }
        if (Step(CommitStep::BackupInPlace,
                 [&] { return ::renameat(dir, oldFile.Name(), AT_FDCWD, backupPath.c_str()); }) != 0) {
            const int error = errno;
            if (olderMoved && ::renameat(dir, older.Name(), AT_FDCWD, backupPath.c_str()) != 0)
                older.Keep();
            ThrowIoError(error, backupPath);
        }
        oldFile.Keep();  // its second name is the backup's now
    }

    // Exchanging the two names replaces the old file at once; where the file
    // system cannot, one rename does.
    bool exchanged = true;
    int done = Step(CommitStep::Exchange, [&] { return ::renameat2(dir, temp, dir, base, RENAME_EXCHANGE); });
    if (done != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        exchanged = false;
        done = Step(CommitStep::NewInPlace, [&] { return ::renameat(dir, temp, dir, base); });
    }
    if (done != 0) {
        const int error = errno;
        if (!backupPath.empty()) {
            if (!olderBackup)
                ::unlinkat(AT_FDCWD, backupPath.c_str(), 0);  // the old file is still at the path
            else if (::renameat(dir, older.Name(), AT_FDCWD, backupPath.c_str()) != 0)
                older.Keep();
        }
        ThrowIoError(error, path_);
    }
    // The renames reach the disk before the old copy that they free is
    // removed, so that the removal is not waited for.
    SyncFolder(dir_);
    // The temporary name now holds the old file: its second name, or,
    // without a backup, the old file itself.
    if (exchanged)
        ::unlinkat(dir, temp, 0);
}


bool ListFolder(const std::string& folder, std::vector<FolderItem>& items)
{
    items.clear();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return false;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderItem item;
        item.name = std::move(name);
        struct stat st {};
        if (::fstatat(dirFd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            items.push_back(std::move(item));  // vanished or unreadable: Other
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            item.isLink = true;
            struct stat target {};
            if (::fstatat(dirFd, item.name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)) {
                item.kind = ItemKind::File;
                item.size = static_cast<std::uint64_t>(target.st_size);
                item.permissions = target.st_mode & 07777;
                item.identity = {target.st_dev, target.st_ino};
            }
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = ItemKind::Folder;
            item.permissions = st.st_mode & 07777;
        } else if (S_ISREG(st.st_mode)) {
            item.kind = ItemKind::File;
            item.size = static_cast<std::uint64_t>(st.st_size);
            item.permissions = st.st_mode & 07777;
            item.identity = {st.st_dev, st.st_ino};
        }
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return WalkOrderLess(a.name, b.name); });
    return true;
}

void MakeOwnerWritable(const std::string& path, unsigned permissions, bool isFolder)
{
    unsigned wanted = permissions | S_IWUSR | S_IRUSR | (isFolder ? S_IXUSR : 0u);
    if (wanted != permissions)
        ::chmod(path.c_str(), static_cast<mode_t>(wanted));
}

bool DeleteFolderTree(const std::string& folder, MessageSink& messages)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    MakeOwnerWritable(folder, st.st_mode & 07777, true);
    std::vector<FolderItem> items;
    if (ListFolder(folder, items)) {
        for (const FolderItem& item : items) {
            std::string full = JoinPath(folder, item.name);
            if (item.kind == ItemKind::Folder && !item.isLink) {
                DeleteFolderTree(full, messages);
                continue;
            }
            if (::unlink(full.c_str()) != 0 && errno != ENOENT)
                messages.ShowMessage("Could not delete " + full);
            messages.ProcessMessages();
        }
    }
    const bool gone = ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
    messages.ProcessMessages();
    return gone;
}


int LastErrorCode()
{
    return errno;
}

bool IsAlreadyExistsError(int code)
{
    return code == EEXIST;
}

bool IsMissingPathError(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

int OutOfMemoryErrorCode()
{
    return ENOMEM;
}

int FolderAsFileErrorCode()
{
    return EISDIR;
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

namespace {

FileStamp StampOfStat(const struct stat& st)
{
    return FileStamp{FileIdentity{st.st_dev, st.st_ino}, static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return StampOfStat(st);
}

std::optional<FileStamp> StampOf(const File& file)
{
    struct stat st {};
    if (::fstat(file.Descriptor(), &st) != 0)
        return std::nullopt;
    return StampOfStat(st);
}

bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRealFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int DeleteFileAt(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

void RemoveEmptyFolder(const std::string& path)
{
    ::rmdir(path.c_str());
}

bool MakeOneFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

std::optional<std::string> MakeUniqueFolder(std::string pattern)
{
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    return pattern;
}

bool FolderHoldsNothing(const std::string& path)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir)
        return false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            return errno == 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            return false;
    }
}

std::optional<std::string> MakeHiddenFolderBeside(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0;; ++attempt) {
        std::string full = folder + TemporaryFileName();
        if (::mkdir(full.c_str(), 0777) == 0)
            return full;
        if (errno != EEXIST || attempt == kNameAttempts)
            return std::nullopt;
    }
}

std::optional<std::string> PutFolderInPlace(const std::string& newFolder, const std::string& target)
{
    if (::renameat2(AT_FDCWD, newFolder.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return newFolder;  // the old folder now bears the new one's hidden name
    if (errno == ENOENT && !PathExists(target)) {
        if (::rename(newFolder.c_str(), target.c_str()) != 0)
            ThrowLastIoError(target);
        return std::nullopt;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        ThrowLastIoError(target);
    return PutFolderInPlaceByRenames(newFolder, target);
}

std::optional<std::string> PutFolderInPlaceByRenames(const std::string& newFolder, const std::string& target)
{
    if (!PathExists(target)) {
        if (::rename(newFolder.c_str(), target.c_str()) != 0)
            ThrowLastIoError(target);
        return std::nullopt;
    }
    // What stands there takes the name of an empty hidden folder (a rename
    // may replace an empty folder), the new folder takes its name, and the
    // old one comes back when it cannot. A file or a link cannot replace a
    // folder, and some file systems (vfat through FUSE) refuse a rename onto
    // an empty folder: then the hidden folder goes first and the rename
    // takes its free name.
    const std::optional<std::string> aside = MakeHiddenFolderBeside(target);
    if (!aside)
        ThrowLastIoError(target);
    if (::rename(target.c_str(), aside->c_str()) != 0) {
        ::rmdir(aside->c_str());
        if (::rename(target.c_str(), aside->c_str()) != 0)
            ThrowLastIoError(target);
    }
    if (::rename(newFolder.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside->c_str(), target.c_str());
        ThrowIoError(error, target);
    }
    return aside;
}

void SyncFileSystemOf(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowLastIoError(folder);
    const int done = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (done != 0)
        ThrowIoError(error, folder);
}

int FolderAccessError(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int FileReadAccessError(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

void KeepPermissionsOf(const std::string& oldPath, File& file)
{
    struct stat old {};
    if (::lstat(oldPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    if (PermissionsFault(file.Descriptor(), static_cast<mode_t>(old.st_mode & 07777)) == 0)
        return;
    // A file system without modes (vfat through FUSE says ENOSYS, others
    // ENOTSUP, or EPERM for the file just made) keeps none: the mode is kept
    // where it can be, the data always.
    if (errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EPERM)
        ThrowLastIoError(file.Path());
}

void MakeSourceWritable(const std::string&, unsigned, const FileIdentity&)
{
    // Reading needs no write bit: the user's files keep their modes.
}

namespace {

thread_local int interruptsHeld = 0;   // nesting depth
thread_local sigset_t interruptsBefore;  // the mask before the outermost hold

}  // namespace

InterruptsHeld::InterruptsHeld()
{
    if (interruptsHeld++ > 0)
        return;
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &interruptsBefore);
}

InterruptsHeld::~InterruptsHeld()
{
    if (--interruptsHeld == 0)
        ::pthread_sigmask(SIG_SETMASK, &interruptsBefore, nullptr);
}

std::string FullPathOf(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string AbsolutePathOf(const std::string& path)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error)
        full = std::filesystem::path(path);
    return full.lexically_normal().string();
}

bool IsTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream));
}

void UseBinaryMode(std::FILE*)
{
    // POSIX streams never change the bytes.
}

}  // namespace tarnwell
