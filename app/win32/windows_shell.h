#pragma once
// The shell's folder picker on Windows. Built only on Windows; standard C++
// and the Windows API.

#ifdef _WIN32

#include <optional>
#include <string>

namespace tarnwell {

// The shell's classic folder picker (file-system folders only), modal to
// owner (a window handle, or null), with the given title. The chosen
// folder's full path as the shell gives it: a drive root ends in a backslash
// (C:\), any other folder has none. Nothing when the user cancels.
std::optional<std::string> ShellBrowseForFolder(void* owner, const std::string& title);

}  // namespace tarnwell

#endif
