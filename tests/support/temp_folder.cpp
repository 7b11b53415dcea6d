/*
 * Makes and cleans up test folders and files, and on Linux marks files immutable. TempFolder makes
 * a uniquely named folder in the system temp folder and removes it, read-only subfolders included,
 * when destroyed. WriteFile makes missing parent folders through the engine's own folder calls.
 * DescribeTree renders a folder as sorted text for comparison. ImmutableFile sets the immutable
 * flag after sweeping temp folders left by processes that no longer run; such folders carry their
 * owner's process id from FolderPrefix.
 */
#include "tests/support/temp_folder.h"

#include "engine/path_helpers.h"
#include "engine/platform.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnwell::test {

TempFolder::TempFolder(std::string_view prefix)
{
    const std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    const auto made = MakeUniqueFolder(pattern);
    // If no folder can be made, construction throws, so a TempFolder always holds a path.
    if (!made)
        throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = *made;
}

TempFolder::~TempFolder()
{
    Remove(path_);
}

void TempFolder::Remove(const std::string& path)
{
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up first.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Owner rights are added only to real directories, not through links. An error ends the
        // walk, but removal is still tried.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Every error is swallowed, since this also runs from the destructor.
    fs::remove_all(path, ec);
}

std::string TempFolder::operator/(std::string_view relative) const
{
    // Joins with '/' on every system, so pass the result through NativePath where the native form
    // matters.
    return path_ + "/" + std::string(relative);
}

std::string NativePath(std::string path)
{
    // Only '/' is replaced; any backslashes already present stay.
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

namespace {

// Makes the folders above path, each by its name as the engine sees it: not
// std::filesystem, which on Windows (MinGW) reads a narrow path as UTF-8
// where the engine and the window use the system's code page.
void MakeFoldersAbove(const std::string& path)
{
    // The search starts past the first character so that a leading separator yields no empty
    // folder. For "/tmp/x/a/b.txt" it makes "/tmp", "/tmp/x" and "/tmp/x/a" as needed, never the
    // last part.
    std::size_t at = path.find_first_of("/\\", 1);
    for (; at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        const std::string folder = path.substr(0, at);
        // A drive part such as "C:" is skipped, and an existing folder is left alone.
        if (!folder.empty() && folder.back() != ':' && !IsFolder(folder) && !MakeOneFolder(folder))
            throw std::runtime_error("cannot make the folder " + folder);
    }
}

}  // namespace

void WriteFile(const std::string& path, std::string_view bytes)
{
    MakeFoldersAbove(path);
    // An existing file is truncated. A failure to open or to write leaves the stream failed, and
    // the check below throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // Reads the whole file, zero bytes included.
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path)
{
    return PathExists(path);
}

namespace {

// Through the path itself: on Windows its narrow text is not the code page's.
std::string ReadPath(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::string DescribeTree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // The map sorts names, so the output is stable across runs. Empty folders are listed with a
    // trailing '/' and no content.
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = ReadPath(entry.path());
        else if (entry.is_directory() && fs::is_empty(entry.path()))
            files[fs::relative(entry.path(), folder).generic_string() + "/"] = "";
    }
    std::string out;
    for (auto& [name, content] : files)
        out += name + " = " + std::to_string(content.size()) + ":" + content.substr(0, 40) + "\n";
    return out;
}

}  // namespace tarnwell::test

#ifdef _WIN32

namespace tarnwell::test {

bool SetImmutable(const std::string&, bool)
{
    return false;  // Windows has no such attribute
}

}  // namespace tarnwell::test

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwell::test {

bool SetImmutable(const std::string& path, bool on)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes. The result is false
    // if the file cannot be opened or either call fails, and the descriptor is closed in both
    // cases.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

namespace {

constexpr std::string_view kImmutableFolderStart = "tarnwell-immutable-";

// Clears and removes the folders of ImmutableFile users that were killed.
void SweepStaleImmutableFolders()
{
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        const std::string name = folder.path().filename().string();
        if (!name.starts_with(kImmutableFolderStart))
            continue;
        // The process id is parsed from the digits after the prefix; strtol stops at the following
        // '-'.
        const long pid = std::strtol(name.c_str() + kImmutableFolderStart.size(), nullptr, 10);
        // Only a folder whose process is reported gone (ESRCH) is swept. A live process or any
        // other error, such as lacking permission to signal, leaves the folder alone.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // its process still runs (or cannot be told apart)
        std::error_code walk;
        for (auto it = fs::recursive_directory_iterator(folder.path(), walk);
             !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
            // Immutable files cannot be deleted, so the flag is cleared on each regular file
            // first.
            if (it->is_regular_file(walk) && !it->is_symlink(walk))
                SetImmutable(it->path().string(), false);
        }
        TempFolder::Remove(folder.path().string());
    }
}

}  // namespace

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path))
{
    SweepStaleImmutableFolders();
    // set_ records whether the flag was set, so Clear touches only a file this object changed.
    set_ = SetImmutable(path_, true);
}

void ImmutableFile::Clear()
{
    if (set_)
        set_ = !SetImmutable(path_, false);
}

std::string ImmutableFile::FolderPrefix()
{
    // The process id in the name lets a later sweep tell whether this folder's owner still runs.
    return std::string(kImmutableFolderStart) + std::to_string(::getpid()) + "-";
}

}  // namespace tarnwell::test

#endif
