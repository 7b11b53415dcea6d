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
// Something (a link too) stands at path.
bool PathExists(const std::string& path);
// path is a folder (through a link too).
bool IsFolder(const std::string& path);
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
// The folder may be listed and its files opened (0), or the error code.
int FolderAccessError(const std::string& folder);
// The file may be read (0), or the error code.
int FileReadAccessError(const std::string& path);
// The new archive file takes the permissions of the one it replaces.
void KeepPermissionsOf(const std::string& oldPath, File& file);
// A source file that its owner may not change is made changeable (on Windows:
// its attributes become archive alone), only while path still names the file
// of that identity and not through a link. Failures are ignored.
void MakeSourceWritable(const std::string& path, unsigned permissions, const FileIdentity& identity);
// The full path of an existing folder, or path itself when there is none.
std::string FullPathOf(const std::string& path);
// The stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Bytes written to the stream go out as they are (Windows would otherwise
// turn "\n" into "\r\n" on a standard stream).
void UseBinaryMode(std::FILE* stream);

}  // namespace tarnwell
