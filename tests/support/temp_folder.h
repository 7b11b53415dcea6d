#pragma once
// A fresh, empty folder for one test, removed with everything in it at the end.

#include <string>
#include <string_view>

namespace tarnwell::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Full path of a name below the folder ('/' separators).
    std::string operator/(std::string_view relative) const;

private:
    std::string path_;
};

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
}  // namespace tarnwell::test
