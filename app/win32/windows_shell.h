#pragma once
// The shell's folder picker on Windows, and the passage of the shell's paths
// (UTF-16) into the system's code page, in which the engine and the window
// keep every path. Built only on Windows; standard C++ and the Windows API.

#ifdef _WIN32

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwell {

// The shell's classic folder picker (file-system folders only), modal to
// owner (a window handle, or null), with the given title. The chosen
// folder's full path as the shell gives it: a drive root ends in a backslash
// (C:\), any other folder has none. Nothing when the user cancels. A folder
// whose path cannot be held in the system's code page throws
// UnusableNameError.
std::optional<std::string> ShellBrowseForFolder(void* owner, const std::string& title);

// Text in the system's code page (ANSI) from UTF-16; nothing when a letter
// has no place in it (no "best fit" stand-in is taken: it could name
// another file).
std::optional<std::string> AnsiText(const std::wstring& text);
// UTF-16 from text in the system's code page.
std::wstring WideText(const std::string& text);
// A path the shell gives in UTF-16, in the system's code page. A folder or
// file whose name has letters outside that code page is named by its short
// (8.3) name, which the file system may keep beside the long one; nothing
// when it keeps none.
std::optional<std::string> AnsiPathOf(const std::wstring& path);
// The same, or UnusableNameError.
std::string UsableAnsiPathOf(const std::wstring& path);

// A path that the program cannot use: its message names it, with "?" for
// each letter outside the system's code page.
class UnusableNameError : public std::runtime_error {
public:
    explicit UnusableNameError(const std::wstring& path);
};

}  // namespace tarnwell

#endif
