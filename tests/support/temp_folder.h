#pragma once
// A fresh, empty folder for one test, removed with everything in it at the end.

#include <string>
#include <string_view>

namespace tarnwell::test {

class TempFolder {
public:
    // The folder's name begins with prefix and ends in random letters.
    explicit TempFolder(std::string_view prefix = "tarnwell-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Full path of a name below the folder ('/' separators).
    std::string operator/(std::string_view relative) const;

    // Removes a folder with everything in it, read-only folders included;
    // failures are ignored.
    static void Remove(const std::string& path);

private:
    std::string path_;
};

// A path written with '/' in the system's own form (backslashes on Windows).
std::string NativePath(std::string path);

// Writes a file, creating its folders.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Every file below a folder as "relative/path" -> contents, sorted.
std::string DescribeTree(const std::string& folder);

}  // namespace tarnwell::test

namespace tarnwell::test {
// Makes a file impossible to delete (the immutable attribute), or returns
// false where the file system or the user's rights do not allow it.
bool SetImmutable(const std::string& path, bool on);

// A file that cannot be deleted while this object lives: the immutable
// attribute, set by the constructor where it can be and cleared by the
// destructor, so a failed assertion leaves nothing behind. Such files must lie
// in a TempFolder made with kImmutablePrefix(): a run killed while one was
// set leaves a folder that plain rm cannot remove, and the next ImmutableFile
// clears and removes the folders of processes that no longer run.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path);
    ~ImmutableFile() { Clear(); }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool IsSet() const { return set_; }
    void Clear();

    // The TempFolder prefix for folders that hold such files; it names this process.
    static std::string FolderPrefix();

private:
    std::string path_;
    bool set_ = false;
};
}  // namespace tarnwell::test
