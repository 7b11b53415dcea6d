#pragma once
// The Settings tab's shortcut button on Windows: a shell link "Tarnwell.lnk"
// on the user's desktop that starts the running program, written through the
// shell's own link object. Built only on Windows; standard C++ and the
// Windows API, so its tests run without the window.

#ifdef _WIN32

#include <string>

namespace tarnwell {

inline constexpr char kWindowsShortcutFileName[] = "Tarnwell.lnk";
// Where the shell keeps the user's folders, below HKEY_CURRENT_USER.
inline constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// COM for the calling thread (a single-threaded apartment) for as long as the
// object lives. The window holds one for its whole run; the shell link object
// needs it.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

// The text value "Desktop" of the shell folders key (read with KEY_READ), as
// stored up to its first zero character; empty when the key cannot be opened
// or the value is missing or empty. A value that is not text throws
// "Invalid data type for 'Desktop'". Tests name a key of their own.
std::string GetDesktopFolder(const std::string& shellFoldersKey = kShellFoldersKey);

// The working folder given to a link: the target up to and including its
// last backslash, or up to its drive colon when it has no backslash; empty
// when it has neither.
std::string WorkingFolderOf(const std::string& target);

// Writes the shell link shortcutFile that starts target with the given
// arguments in target's folder. The texts go to the link object as ANSI;
// the file name is turned into UTF-16 from the ANSI code page for the save.
// The link object that cannot be made throws the system's message for the
// failure (or "OLE error XXXXXXXX"); a missing interface throws "Interface
// not supported". A save that fails is not reported: the user sees the
// shortcut or not.
void CreateShortcut(const std::string& shortcutFile, const std::string& arguments, const std::string& target);

// The click of the shortcut button: a link to the running program in the
// desktop folder, with no arguments. Returns the link's path, or empty when
// the desktop folder is unknown, in which case nothing is written (the
// drive's root is no place for it).
std::string CreateDesktopShortcut();

}  // namespace tarnwell

#endif
