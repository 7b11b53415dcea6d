/*
 * Implements the program's file layer on Windows with Win32 calls that take code-page names. File
 * wraps a handle: reads go at its own position through explicit offsets, and writes use the
 * handle's file pointer. ReplacementFile creates a temporary file beside the target and is written
 * through file_. Its Commit flushes, closes and moves the file into place, and when a backup is
 * asked for, the old archive becomes that backup through ReplaceFileA. Other helpers check what a
 * path names, list folders with file identities, delete trees through wide long paths and swap
 * folders by renames. Failures throw through ThrowIoError with the GetLastError code, and several
 * helpers keep the last error intact across their cleanup calls.
 */
#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <string_view>
#include <unordered_map>
#include <windows.h>

// The Windows side of the file layer. Names are passed to the ANSI functions
// as they are: bytes of the system's code page.

namespace tarnwell {
namespace {

// Every handle opened here shares reading, writing and deleting, so its own share mode does not
// stop other openers from renaming or deleting the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string RandomLetters(std::size_t count)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random{std::random_device{}()};
    // sizeof kLetters counts the 62 letters and digits plus the terminating zero, so the last
    // valid index is sizeof - 2, which is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters;
    for (std::size_t i = 0; i < count; ++i)
        letters += kLetters[pick(random)];
    return letters;
}

// A short hidden name for a temporary file, unlikely to be taken.
std::string TemporaryFileName()
{
    // For example ".tarnwell-aB3x9Q". Six characters from 62 give about 5.7e10 possible names.
    return ".tarnwell-" + RandomLetters(6);
}

// How many names a temporary file or folder tries before it gives up.
constexpr int kNameAttempts = 100;

// Whenever the reparse bit is set, the link message is chosen, even for a folder link. The caller
// has already decided that the item is refused.
[[noreturn]] void RefuseKind(DWORD attributes, const std::string& path)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        throw PboError("Is a symbolic link, so it cannot be replaced by an archive: " + path);
    throw PboError("Is not a regular file, so it cannot be replaced by an archive: " + path);
}

// A missing last component gives ERROR_FILE_NOT_FOUND and a missing folder on the way gives
// ERROR_PATH_NOT_FOUND. Both count as "not there".
bool IsFileNotFound(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Takes the read-only attribute off a file that has it; its attributes
// before, or nothing when it had no such attribute or it could not be taken
// off. (Windows neither deletes nor replaces a read-only file.)
std::optional<DWORD> TakeOffReadOnly(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !::SetFileAttributesA(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return std::nullopt;
    // The returned attributes still carry FILE_ATTRIBUTE_READONLY, so passing them back to
    // SetFileAttributesA restores the file as it was.
    return attributes;
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file. Asking only for
// FILE_READ_ATTRIBUTES needs no right to the content, and the open follows a link to its target.
HANDLE OpenForAttributes(const std::string& path)
{
    return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The 64-bit index is built from its two halves: high 0x1 and low 0x2 give 0x100000002.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The identities of a folder's entries, from one listing of the folder's
// own handle, by name as the ANSI functions give it. Opening each file to
// learn its identity costs one open and close per file; this costs one open
// per folder. A name that two entries share once turned into the code page
// maps to nothing. Nothing at all where the system cannot list a folder so.
using FolderIdentities = std::unordered_map<std::string, std::optional<FileIdentity>>;

std::optional<FolderIdentities> ListIdentities(const std::string& folder)
{
    HANDLE handle = ::CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FolderIdentities> identities;
    // Only the volume serial of the folder's own identity is used. Each entry pairs it with that
    // entry's FileId.
    const auto volume = IdentityOfHandle(handle);
    if (volume) {
        identities.emplace();
        // 8192 eight-byte elements make 64 KiB.
        std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));  // the records' alignment
        const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG));
        std::string name;
        // Each call fills the buffer with as many records as fit, continuing where the previous
        // call stopped. The loop ends when a call fails.
        while (::GetFileInformationByHandleEx(handle, FileIdBothDirectoryInfo, buffer.data(), bytes)) {
            const auto* start = reinterpret_cast<const unsigned char*>(buffer.data());
            // Each record gives the distance to the next in NextEntryOffset. The last record in
            // the buffer has 0 there.
            for (DWORD offset = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(start + offset);
                // FileNameLength is in bytes and the name has no terminating zero. For example, 16
                // bytes are 8 WCHARs.
                const int wideLength = static_cast<int>(entry->FileNameLength / sizeof(WCHAR));
                // The first call only measures. A result of 0 leaves name empty, and that empty
                // name still goes into the map.
                const int length =
                    ::WideCharToMultiByte(CP_ACP, 0, entry->FileName, wideLength, nullptr, 0, nullptr, nullptr);
                name.resize(static_cast<std::size_t>(std::max(length, 0)));
                if (length > 0)
                    ::WideCharToMultiByte(CP_ACP, 0, entry->FileName, wideLength, name.data(), length, nullptr,
                                          nullptr);
                const FileIdentity identity{volume->device, static_cast<std::uint64_t>(entry->FileId.QuadPart)};
                // When a second entry converts to the same bytes, the entry is cleared instead of
                // replaced. IdentityOfListed then opens that path instead.
                const auto [place, added] = identities->try_emplace(name, identity);
                if (!added)
                    place->second.reset();
                if (entry->NextEntryOffset == 0)
                    break;
                offset += entry->NextEntryOffset;
            }
        }
        // Only ERROR_NO_MORE_FILES means the folder was read to its end. Any other failure drops
        // the whole map, so every file gets opened one by one.
        if (::GetLastError() != ERROR_NO_MORE_FILES)
            identities.reset();
    }
    ::CloseHandle(handle);
    return identities;
}

// The identity of what a listed name stands for: from the folder's listing,
// else by opening it. A link's identity is its target's, which only an open
// finds.
FileIdentity IdentityOfListed(const std::string& folder, const FolderItem& item,
                              const std::optional<FolderIdentities>& identities)
{
    // A link's FileId in the listing is the link's own, so links always go to an open. A missing
    // or cleared name does too.
    if (identities && !item.isLink) {
        const auto listed = identities->find(item.name);
        if (listed != identities->end() && listed->second)
            return *listed->second;
    }
    // A path that cannot be opened gets a default FileIdentity.
    return IdentityOf(JoinPath(folder, item.name)).value_or(FileIdentity{});
}

}  // namespace

// Several codes share one message; for example, a sharing violation or a lock violation reads as
// "File access denied".
std::string PlatformErrorText(int code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "File not found";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "Too many open files";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return "File access denied";
    case kReadBeyondEndOfFile:
        return "Read beyond end of file";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "Disk full";
    default:
        // Any other code keeps its number; code 1117 gives "I/O error 1117".
        return "I/O error " + std::to_string(code);
    }
}

void ThrowLastIoError(const std::string& path)
{
    ThrowIoError(static_cast<int>(::GetLastError()), path);
}

// Read opens an existing file with a sequential-scan hint. CreateNew fails when the name exists,
// and Truncate creates the file or empties it. The permissions argument is ignored.
File::File(const std::string& path, Mode mode, unsigned /*permissions*/) : path_(path)
{
    // These defaults already fit Truncate; the switch only changes what differs.
    DWORD access = GENERIC_WRITE;
    DWORD disposition = CREATE_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
    case Mode::Read:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
        break;
    case Mode::CreateNew:
        disposition = CREATE_NEW;
        break;
    case Mode::Truncate:
        disposition = CREATE_ALWAYS;
        break;
    }
    // A folder cannot be opened this way: "File access denied".
    fd_ = ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (fd_ == INVALID_HANDLE_VALUE)
        ThrowLastIoError(path);
}

File::~File()
{
    if (fd_ != kNoFileHandle)
        ::CloseHandle(fd_);
}

// The moved-from object keeps no handle, so its destructor and Close do nothing.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), position_(other.position_)
{
    other.fd_ = kNoFileHandle;
}

File& File::operator=(File&& other) noexcept
{
    // A self-move changes nothing. Otherwise the current handle is closed first, and a failed
    // close is ignored.
    if (this != &other) {
        if (fd_ != kNoFileHandle)
            ::CloseHandle(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        position_ = other.position_;
        other.fd_ = kNoFileHandle;
    }
    return *this;
}

// Reads at position_ rather than at the handle's file pointer, then advances by the bytes that
// arrived. A result of 0 leaves position_ as it was.
std::size_t File::ReadSome(std::byte* buffer, std::size_t size)
{
    const std::size_t n = ReadAt(position_, buffer, size);
    position_ += n;
    return n;
}

std::size_t File::ReadAt(std::uint64_t offset, std::byte* buffer, std::size_t size)
{
    // The offset is split into two halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10. On a
    // handle opened without the overlapped flag, ReadFile waits for the read.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // One call asks for at most 1 GiB so the count fits a DWORD. A larger request comes back short
    // and must be repeated.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(fd_, buffer, want, &got, &at)) {
        const DWORD error = ::GetLastError();
        // Reading at or past the end through an offset fails with ERROR_HANDLE_EOF, which is
        // reported as 0 bytes read rather than as an error.
        if (error == ERROR_HANDLE_EOF)
            return 0;
        ThrowIoError(static_cast<int>(error), path_);
    }
    return got;
}

// Only position_ moves, and ReadSome and ReadAt are the only readers of it. Writes are unaffected,
// and nothing checks the new position against the file's size.
void File::SeekBy(std::uint64_t size)
{
    position_ += size;
}

void File::SeekTo(std::uint64_t offset)
{
    position_ = offset;
}

// Writes in chunks of at most 1 GiB until every byte is out; 3 GiB takes at least three calls. A
// call that writes nothing throws ERROR_DISK_FULL, so the loop cannot spin.
void File::WriteAll(const std::byte* data, std::size_t size)
{
    while (size > 0) {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::WriteFile(fd_, data, chunk, &done, nullptr))
            ThrowLastIoError(path_);
        if (done == 0)
            ThrowIoError(ERROR_DISK_FULL, path_);
        data += done;
        size -= done;
    }
}

std::optional<std::size_t> File::CopyRangeTo(File&, std::size_t)
{
    // Returning nothing tells the caller that no direct copy was made.
    return std::nullopt;  // the copy goes through the program's large buffers
}

void File::SetPermissions(unsigned)
{
    // Windows files carry attributes instead; a new archive keeps the defaults.
}

void File::SyncData()
{
    // FlushFileBuffers returns only after the file's buffered data has been written to the device.
    if (!::FlushFileBuffers(fd_))
        ThrowLastIoError(path_);
}

std::int64_t File::RegularFileSize() const
{
    LARGE_INTEGER size{};
    // A pipe, a console or any other non-disk handle reports 0, as does a size that cannot be
    // read.
    if (::GetFileType(fd_) != FILE_TYPE_DISK || !::GetFileSizeEx(fd_, &size))
        return 0;
    return size.QuadPart;
}

void File::Close()
{
    if (fd_ == kNoFileHandle)
        return;
    // The handle is forgotten before CloseHandle, so a failed close throws but the destructor does
    // not close it again.
    HANDLE handle = fd_;
    fd_ = kNoFileHandle;
    if (!::CloseHandle(handle))
        ThrowLastIoError(path_);
}

void RefuseUnlessRegularFileOrMissing(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A missing path is accepted. Any other failure to read the attributes throws the system
    // error.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (IsFileNotFound(::GetLastError()))
            return;
        ThrowLastIoError(path);
    }
    // Folders, reparse points (links and junctions) and devices are refused. Anything else passes.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        RefuseKind(attributes, path);
}

void RefuseUnlessArchiveFile(const std::string& path)
{
    // Opened for its attributes alone, through links, without waiting on a
    // pipe or a device.
    HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A path that cannot be opened is not refused here.
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a disk-type handle to something other than a folder counts. A failed information call
    // refuses the path as well.
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(handle);
    if (!regular)
        throw PboError("Is not a regular file, so it is not read as an archive: " + path);
}

ReplacementFile::ReplacementFile(const std::string& path, Temporary) : path_(path)
{
    // Splits at the last slash or backslash, keeping the separator in folder. "out\a.pbo" gives
    // folder "out\" and base "a.pbo", while a bare "a.pbo" gives "."; dir_ holds no handle and
    // serves only for its path.
    const std::size_t slash = path.find_last_of("\\/");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    base_ = slash == std::string::npos ? path : path.substr(slash + 1);
    dir_ = File(kNoFileHandle, folder);
    // With CREATE_NEW, a name that is taken fails with an exists error, and another random name is
    // tried. After attempt kNameAttempts (101 tries in all), or on any other error, it throws with
    // the target's path.
    for (int attempt = 0;; ++attempt) {
        std::string name = TemporaryFileName();
        const std::string full = slash == std::string::npos ? name : folder + name;
        HANDLE handle = ::CreateFileA(full.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            tempName_ = std::move(name);
            // The File carries the target's path, so write errors name the archive and not the
            // temporary name.
            file_ = File(handle, path);
            return;
        }
        const DWORD error = ::GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == kNameAttempts)
            ThrowIoError(static_cast<int>(error), path);
    }
}

ReplacementFile::~ReplacementFile()
{
    // The handle is closed first. The temporary file is then deleted unless Commit cleared
    // tempName_, and a failed delete is ignored.
    file_ = File();
    if (!tempName_.empty())
        ::DeleteFileA((dir_.Path() == "." ? tempName_ : dir_.Path() + tempName_).c_str());
}

void ReplacementFile::GiveName()
{
    // Temporary files always have a name here.
}

void ReplacementFile::Commit(const std::string& backupPath)
{
    // A file that replaces another is on the disk before the old one loses
    // its name; a new file replaces nothing and needs no flush.
    if (::GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES)
        file_.SyncData();
    file_.Close();
    PutInPlace(backupPath);
    // tempName_ is cleared only after PutInPlace returns, so when it throws, the destructor still
    // removes the temporary file.
    tempName_.clear();
}

namespace {

// A read-only archive or backup loses that attribute for the commit, as on
// Linux only the folder's rights count, and gets it back when the commit
// fails; a file that is replaced keeps it off.
class WritableWhileReplaced {
public:
    // restore_ holds the attributes from before, read-only bit included, or 0 when nothing was
    // taken off. A file that had the read-only bit has non-zero attributes, so 0 is free to serve
    // as the marker.
    explicit WritableWhileReplaced(const std::string& path) : path_(path), restore_(TakeOffReadOnly(path).value_or(0))
    {
    }
    ~WritableWhileReplaced()
    {
        // Puts the read-only bit back unless Replaced was called. The last error is saved and
        // restored around the call.
        if (restore_ != 0) {
            const DWORD error = ::GetLastError();
            ::SetFileAttributesA(path_.c_str(), restore_);
            ::SetLastError(error);
        }
    }
    WritableWhileReplaced(const WritableWhileReplaced&) = delete;
    WritableWhileReplaced& operator=(const WritableWhileReplaced&) = delete;

    // After a successful replace the path names a different file, whose attributes must stay as
    // they are.
    void Replaced() { restore_ = 0; }

private:
    std::string path_;
    DWORD restore_;  // 0: nothing to put back
};

}  // namespace

void ReplacementFile::PutInPlace(const std::string& backupPath)
{
    // The temporary file's path is rebuilt the same way as in the destructor.
    const std::string temp = dir_.Path() == "." ? tempName_ : dir_.Path() + tempName_;
    const DWORD attributes = ::GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // When nothing is at the target, a plain move is used. It fails if anything took the name
        // meanwhile, and any attribute failure other than not-found throws as well.
        if (!IsFileNotFound(::GetLastError()) || !::MoveFileExA(temp.c_str(), path_.c_str(), 0))
            ThrowLastIoError(path_);
        return;
    }
    // A folder, a link or a device at the target's name is refused before anything moves.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        RefuseKind(attributes, path_);
    // The existing archive's read-only bit comes off so it can be replaced; it goes back on if
    // this function exits without Replaced.
    WritableWhileReplaced target(path_);
    if (backupPath.empty()) {
        // Without a backup, MOVEFILE_REPLACE_EXISTING lets the new file take the name over the old
        // one in one rename.
        if (!::MoveFileExA(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
            ThrowLastIoError(path_);
        target.Replaced();
        return;
    }
    // The backup's place was looked at when the run began; anything may
    // have taken it meanwhile.
    const DWORD older = ::GetFileAttributesA(backupPath.c_str());
    if (older != INVALID_FILE_ATTRIBUTES &&
        (older & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        RefuseKind(older, backupPath);
    // The old archive becomes the backup (replacing an older one) and the new
    // file takes its name, in one call.
    WritableWhileReplaced olderBackup(backupPath);
    // ReplaceFileA moves the old archive to backupPath and gives temp the archive's name.
    // REPLACEFILE_IGNORE_MERGE_ERRORS lets it go ahead when attributes or security cannot be
    // merged.
    if (::ReplaceFileA(path_.c_str(), temp.c_str(), backupPath.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
        target.Replaced();
        olderBackup.Replaced();
        return;
    }
    const DWORD error = ::GetLastError();
    // With this error the old archive already sits under the backup name and the new file still
    // has its temporary name, so the old archive is moved back. The message names the backup only
    // for ERROR_UNABLE_TO_REMOVE_REPLACED.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        ::MoveFileExA(backupPath.c_str(), path_.c_str(), 0);  // the old archive goes back to its name
    ThrowIoError(static_cast<int>(error), error == ERROR_UNABLE_TO_REMOVE_REPLACED ? backupPath : path_);
}

// Lists with FindFirstFileA, keeping every entry except "." and "..". Folders, and files with
// their size and identity, get a kind; devices keep the default. permissions holds the raw
// attributes, and on failure it returns false with the last error set.
bool ListFolder(const std::string& folder, std::vector<FolderItem>& items)
{
    items.clear();
    WIN32_FIND_DATAA found{};
    // "data" becomes "data\*", "C:\" becomes "C:\*", and an empty folder gives "*", the current
    // folder.
    const std::string pattern = folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "*" : "\\*");
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    // Identities are read only after the search has opened, so a folder that cannot be searched is
    // not opened a second time.
    const auto identities = search != INVALID_HANDLE_VALUE ? ListIdentities(folder) : std::nullopt;
    if (search == INVALID_HANDLE_VALUE) {
        // Only an empty drive root has no "." entry.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(folder);
    }
    do {
        std::string name = found.cFileName;
        // In a do-while, continue jumps to the condition, so FindNextFileA still runs.
        if (name == "." || name == "..")
            continue;
        FolderItem item;
        item.name = std::move(name);
        item.permissions = found.dwFileAttributes;
        item.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            item.kind = ItemKind::Folder;
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
            item.kind = ItemKind::File;
            item.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            // Only files get an identity; other items keep the default.
            item.identity = IdentityOfListed(folder, item, identities);
        }
        items.push_back(std::move(item));
    } while (::FindNextFileA(search, &found));
    // The error is saved before FindClose and set again afterwards, so a caller sees the listing's
    // error.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        return false;
    }
    // Items come back ordered by WalkOrderLess, whatever order the system listed them in.
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return WalkOrderLess(a.name, b.name); });
    return true;
}

// For a folder, only the read-only bit is cleared. For a file, the attributes become ARCHIVE
// alone, which drops read-only, hidden and system, unless they are already exactly that.
// permissions is expected to hold raw attributes, as ListFolder stores them.
void MakeOwnerWritable(const std::string& path, unsigned permissions, bool isFolder)
{
    if (isFolder) {
        if (permissions & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesA(path.c_str(), permissions & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        return;
    }
    if (permissions != FILE_ATTRIBUTE_ARCHIVE)
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
}

namespace {

std::wstring WideOf(const std::string& text)
{
    if (text.empty())
        return {};
    // One call measures and a second converts. Empty text returns early, since a measured length
    // of 0 would also mean failure.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string AnsiOf(const std::wstring& text)
{
    if (text.empty())
        return {};
    // Same two-call pattern as WideOf, in the other direction.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string ansi(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), n, nullptr, nullptr);
    return ansi;
}

// The path in its long form ("\\?\C:\..."), which the wide functions take
// past 260 characters.
std::wstring LongPathOf(const std::string& path)
{
    const std::wstring wide = WideOf(path);
    // Without a buffer, the call returns the size including the terminator. The second call
    // returns the length without it, so resize drops the zero; on failure the plain wide path is
    // used.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // A path already in long form stays. "\\server\share\x" becomes "\\?\UNC\server\share\x" and
    // "C:\a" becomes "\\?\C:\a".
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Deletes a folder tree through the wide functions, so that names outside
// the code page and paths past 260 characters go too. shown is the folder
// as messages name it.
bool DeleteTreeWide(const std::wstring& folder, const std::string& shown, MessageSink& messages)
{
    // Only a real folder is walked. A missing path, a file or a folder link is left untouched and
    // reported as deleted.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    // The read-only bit is cleared so the final RemoveDirectoryW is not refused.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(folder.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    struct Item {
        std::wstring name;
        DWORD attributes;
    };
    // All entries are collected and the search is closed before anything is deleted.
    std::vector<Item> items;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                items.push_back(Item{name, found.dwFileAttributes});
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    for (const Item& item : items) {
        const std::wstring full = folder + L"\\" + item.name;
        const std::string fullShown = JoinPath(shown, AnsiOf(item.name));
        if (item.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder link (a junction or a symbolic link) is removed as a link, leaving its
            // target's contents in place.
            if (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                ::RemoveDirectoryW(full.c_str());  // the link alone
            else
                DeleteTreeWide(full, fullShown, messages);
            continue;
        }
        // Reducing the attributes to ARCHIVE clears a read-only bit that would stop DeleteFileW.
        if (item.attributes != FILE_ATTRIBUTE_ARCHIVE)
            ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        // A file that is already gone counts as deleted. Any other failure is shown and the walk
        // goes on.
        if (!::DeleteFileW(full.c_str()) && !IsFileNotFound(::GetLastError()))
            messages.ShowMessage("Could not delete " + fullShown);
        messages.ProcessMessages();
    }
    // The folder counts as gone when removal works or it has already vanished. ProcessMessages
    // runs after each file and at the end.
    const bool gone = ::RemoveDirectoryW(folder.c_str()) || IsFileNotFound(::GetLastError());
    messages.ProcessMessages();
    return gone;
}

}  // namespace

bool DeleteFolderTree(const std::string& folder, MessageSink& messages)
{
    // Deletion uses the long wide form while messages show the caller's path.
    return DeleteTreeWide(LongPathOf(folder), folder, messages);
}

void SyncFileSystemOf(const std::string&)
{
    // Flushing a whole volume needs an administrator's rights on Windows.
}

int LastErrorCode()
{
    return static_cast<int>(::GetLastError());
}

bool IsAlreadyExistsError(int code)
{
    // CreateFile with CREATE_NEW reports ERROR_FILE_EXISTS, while CreateDirectory and a plain
    // MoveFileEx report ERROR_ALREADY_EXISTS.
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool IsMissingPathError(int code)
{
    // ERROR_DIRECTORY, reported for a bad folder name, also counts as missing.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
}

int OutOfMemoryErrorCode()
{
    return ERROR_NOT_ENOUGH_MEMORY;
}

int FolderAsFileErrorCode()
{
    return ERROR_ACCESS_DENIED;
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    HANDLE handle = OpenForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto identity = IdentityOfHandle(handle);
    // The last error is saved around CloseHandle so that a failed information call keeps its own
    // code.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return identity;
}

namespace {

std::optional<FileStamp> StampOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    const FileIdentity identity{info.dwVolumeSerialNumber,
                                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The last write time is a FILETIME, a count of 100-nanosecond ticks, packed into 64 bits and
    // stored signed.
    const std::uint64_t written = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                  info.ftLastWriteTime.dwLowDateTime;
    return FileStamp{identity, size, static_cast<std::int64_t>(written)};
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path)
{
    HANDLE handle = OpenForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto stamp = StampOfHandle(handle);
    ::CloseHandle(handle);
    return stamp;
}

std::optional<FileStamp> StampOf(const File& file)
{
    // Reads from the open handle, so the stamp describes the file this File holds even if its name
    // has moved since.
    return StampOfHandle(file.Descriptor());
}

bool PathExists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Links that are not folders pass this test, unlike RefuseUnlessRegularFileOrMissing.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool IsRealFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Folder links and junctions are excluded.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsLink(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int DeleteFileAt(const std::string& path)
{
    // Returns 0 on success or when the file is already missing, otherwise the Win32 code.
    if (::DeleteFileA(path.c_str()))
        return 0;
    DWORD error = ::GetLastError();
    // A read-only file goes as on Linux, where only the folder's rights count.
    if (error == ERROR_ACCESS_DENIED && TakeOffReadOnly(path)) {
        if (::DeleteFileA(path.c_str()))
            return 0;
        error = ::GetLastError();
    }
    return IsFileNotFound(error) ? 0 : static_cast<int>(error);
}

void RemoveEmptyFolder(const std::string& path)
{
    ::RemoveDirectoryA(path.c_str());
}

bool MakeOneFolder(const std::string& path)
{
    return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

std::optional<std::string> MakeUniqueFolder(std::string pattern)
{
    // The last six characters are replaced, or the whole pattern when it is shorter: "tmpXXXXXX"
    // becomes "tmp" plus six random letters.
    const std::size_t stem = pattern.size() - std::min<std::size_t>(pattern.size(), 6);
    for (int attempt = 0;; ++attempt) {
        pattern.replace(stem, std::string::npos, RandomLetters(6));
        if (::CreateDirectoryA(pattern.c_str(), nullptr))
            return pattern;
        // Only an existing name leads to another try, up to 101 in all. Any other error gives
        // nothing.
        if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == kNameAttempts)
            return std::nullopt;
    }
}

bool FolderHoldsNothing(const std::string& path)
{
    // A non-folder or a folder that cannot be searched returns false.
    if (!IsFolder(path))
        return false;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool nothing = true;
    do {
        const std::string_view name = found.cFileName;
        if (name != "." && name != "..")
            nothing = false;
    } while (nothing && ::FindNextFileA(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return nothing && error == ERROR_NO_MORE_FILES;
}

std::optional<std::string> MakeHiddenFolderBeside(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0;; ++attempt) {
        std::string full = folder + TemporaryFileName();
        if (::CreateDirectoryA(full.c_str(), nullptr)) {
            ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return full;
        }
        if (!IsAlreadyExistsError(LastErrorCode()) || attempt == kNameAttempts)
            return std::nullopt;
    }
}

std::optional<std::string> PutFolderInPlace(const std::string& newFolder, const std::string& target)
{
    // Renames are the only way used here.
    return PutFolderInPlaceByRenames(newFolder, target);
}

std::optional<std::string> PutFolderInPlaceByRenames(const std::string& newFolder, const std::string& target)
{
    // Under the target's name the new folder is an ordinary one.
    const DWORD attributes = ::GetFileAttributesA(newFolder.c_str());
    // The hidden bit is cleared and every other attribute is kept.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        ::SetFileAttributesA(newFolder.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    const DWORD old = ::GetFileAttributesA(target.c_str());
    if (old == INVALID_FILE_ATTRIBUTES) {
        // With no target, the new folder simply takes the name and nothing is returned. Any
        // attribute failure other than not-found, or a failed move, throws.
        if (!IsFileNotFound(::GetLastError()) || !::MoveFileExA(newFolder.c_str(), target.c_str(), 0))
            ThrowLastIoError(target);
        return std::nullopt;
    }
    // Folders cannot exchange names here: the old one steps aside under a
    // hidden name, the new one takes its name, and the old one comes back
    // when it cannot.
    const std::size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string aside;
    // The old target steps aside under a random hidden name, retried up to 101 times while the
    // name is taken. Any other error throws before anything has changed.
    for (int attempt = 0;; ++attempt) {
        aside = folder + TemporaryFileName();
        if (::MoveFileExA(target.c_str(), aside.c_str(), 0))
            break;
        if (!IsAlreadyExistsError(LastErrorCode()) || attempt == kNameAttempts)
            ThrowLastIoError(target);
    }
    ::SetFileAttributesA(aside.c_str(), old | FILE_ATTRIBUTE_HIDDEN);
    if (!::MoveFileExA(newFolder.c_str(), target.c_str(), 0)) {
        const DWORD error = ::GetLastError();
        // When the new folder cannot move in, the old one returns to its name with its own
        // attributes, and the move's error is thrown either way.
        if (::MoveFileExA(aside.c_str(), target.c_str(), 0))
            ::SetFileAttributesA(target.c_str(), old);
        ThrowIoError(static_cast<int>(error), target);
    }
    return aside;
}

int FolderAccessError(const std::string&)
{
    // Always returns 0.
    return 0;  // the listing reports a folder that cannot be read
}

int FileReadAccessError(const std::string& path)
{
    // Opens for reading and closes at once. It returns 0 on success or the Win32 code of the
    // failed open, such as ERROR_SHARING_VIOLATION.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    ::CloseHandle(handle);
    return 0;
}

void KeepPermissionsOf(const std::string&, File&)
{
    // ReplaceFile carries the old archive's attributes over.
}

void MakeSourceWritable(const std::string& path, unsigned permissions, const FileIdentity&)
{
    // The identity is not used; this is the file branch of MakeOwnerWritable.
    MakeOwnerWritable(path, permissions, false);
}

// Both are defaulted, so holding interrupts does nothing on this platform.
InterruptsHeld::InterruptsHeld() = default;
InterruptsHeld::~InterruptsHeld() = default;

std::string FullPathOf(const std::string& path)
{
    char buffer[MAX_PATH * 4];
    // The buffer holds MAX_PATH * 4 = 1040 bytes. A result that does not fit makes n the size
    // required, and that, like a failure, gives back the path unchanged.
    const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

std::string AbsolutePathOf(const std::string& path)
{
    // GetFullPathNameA works on the names alone, in the system's code page.
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::string full(needed, '\0');
    // The first call returns the size including the terminator, and the second returns the length
    // without it. Success therefore gives n < needed, and resize trims the zero.
    const DWORD n = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed)
        return path;
    full.resize(n);
    return full;
}

bool IsTerminal(std::FILE* stream)
{
    // _fileno gives the C runtime descriptor that _isatty tests.
    return ::_isatty(::_fileno(stream)) != 0;
}

void UseBinaryMode(std::FILE* stream)
{
    // The flush comes first so text already buffered is written in the old mode before the stream
    // switches to binary, where '\n' is no longer turned into "\r\n".
    std::fflush(stream);
    ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace tarnwell
