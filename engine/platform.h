#pragma once
// The few file system services whose calls differ between POSIX and Windows.
// platform_posix.cpp and platform_windows.cpp implement them, together with
// the platform side of File, ReplacementFile and the folder walks; error codes
// are errno values on POSIX and Windows error codes on Windows.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarnwell {

class File;

// What a name stands for: the device (volume) and the file's number on it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The code of the last failed system call of this thread.
int LastErrorCode();
// Error codes of a name that exists already, of a path that does not exist
// (nor its folder), and of memory that ran out.
bool IsAlreadyExistsError(int code);
bool IsMissingPathError(int code);
int OutOfMemoryErrorCode();
// The error of opening a folder as a file.
int FolderAsFileErrorCode();

// The identity of what path stands for, following links; nothing when it
// cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// What tells whether a file is still the one that was looked at before: its
// identity, its size and its last modification time (in the system's units).
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what path stands for (following links), or of an open file;
// nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);
std::optional<FileStamp> StampOf(const File& file);
// Something (a link too) stands at path.
bool PathExists(const std::string& path);
// path is a folder (through a link too).
bool IsFolder(const std::string& path);
// path is a file, not a folder (through a link too).
bool IsRegularFile(const std::string& path);
// path is a folder itself, not a link to one.
bool IsRealFolder(const std::string& path);
// path is a symbolic link (on Windows any reparse point), whatever it points at.
bool IsLink(const std::string& path);
// Deletes a file; 0 when done or when it was gone already, the error code otherwise.
int DeleteFileAt(const std::string& path);
// Removes an empty folder; failures are ignored.
void RemoveEmptyFolder(const std::string& path);
// Creates one folder; false with the last error set when it cannot.
bool MakeOneFolder(const std::string& path);
// Creates a new folder whose name is pattern with its last six characters
// ("XXXXXX") made unique; returns its path, or nothing with the last error set.
std::optional<std::string> MakeUniqueFolder(std::string pattern);
// path is a folder that holds nothing; false when it holds anything, cannot
// be listed or is no folder. Looks no further than the first entry.
bool FolderHoldsNothing(const std::string& path);
// Creates a new, empty hidden folder in the folder that holds path (a name
// of a dot, "tarnwell-" and random letters; on Windows the hidden attribute
// too); returns its path, or nothing with the last error set.
std::optional<std::string> MakeHiddenFolderBeside(const std::string& path);
// Puts the folder newFolder in the place of target, which is a folder, a
// file, a link (never followed) or nothing. Returns where the old folder now stands, for the caller to
// remove: newFolder's name after an exchange, else a hidden name beside
// target; nothing when there was no old folder. The
// two names are exchanged in one step where the file system can; elsewhere
// the old folder steps aside and stays until the new one has its name. When
// that fails, IoError names target and both folders are as they were.
std::optional<std::string> PutFolderInPlace(const std::string& newFolder, const std::string& target);
// The same without the exchange, as PutFolderInPlace does where the file
// system cannot exchange names (and always on Windows).
std::optional<std::string> PutFolderInPlaceByRenames(const std::string& newFolder, const std::string& target);
// Writes out to the disk what the file system that holds folder has not
// written yet (syncfs on Linux), raising the folder's IoError when it
// cannot. Nothing on Windows, which has no such call for a user.
void SyncFileSystemOf(const std::string& folder);
// The folder may be listed and its files opened (0), or the error code.
int FolderAccessError(const std::string& folder);
// The file may be read (0), or the error code.
int FileReadAccessError(const std::string& path);
// The new archive file takes the permissions of the one it replaces.
void KeepPermissionsOf(const std::string& oldPath, File& file);
// The attribute rule for a file that is packed, listed or copied for a
// patch: on Windows its attributes become archive alone (read-only, hidden
// and system are cleared); failures are ignored. On POSIX nothing: reading
// needs no write bit, and a file that cannot be read is reported instead.
// Callers never pass a file reached through a link.
void MakeSourceWritable(const std::string& path, unsigned permissions, const FileIdentity& identity);
// Holds back, on this thread and while it lives, the signals that end a
// program from the terminal (SIGINT, SIGTERM, SIGHUP, SIGQUIT): a commit's
// renames are never cut short between two of them; a signal that came
// meanwhile acts when it ends. Nothing on Windows.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// The full path of an existing folder, or path itself when there is none.
std::string FullPathOf(const std::string& path);
// path made full against the working folder, "." and ".." taken out by the
// names alone (no link is followed), the system's separators; bytes as they
// are (on Windows the system's code page, as everywhere in the engine).
std::string AbsolutePathOf(const std::string& path);
// The stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Bytes written to the stream go out as they are (Windows would otherwise
// turn "\n" into "\r\n" on a standard stream).
void UseBinaryMode(std::FILE* stream);

}  // namespace tarnwell
