/*
 * Turns the shell's UTF-16 text into the system's ANSI code page and back, and runs the shell's
 * folder picker. AnsiText refuses any text that needs a substitute letter. AnsiPathOf tries the
 * whole path first, then goes name by name and swaps each name that does not fit for its short
 * name. UsableAnsiPathOf and ShellBrowseForFolder turn a path that still cannot be held into
 * UnusableNameError.
 */
#ifdef _WIN32

#include "app/win32/windows_shell.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

namespace tarnwell {

namespace {

// Only for messages: a letter with no place becomes the code page's default character, so the path
// can still be named even when it cannot be used.
std::string AnsiTextOrQuestionMarks(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    // The call with no buffer returns the byte count needed. A result of 0 means failure and gives
    // an empty string.
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

}  // namespace

UnusableNameError::UnusableNameError(const std::wstring& path)
    : std::runtime_error("A name with letters outside the system's code page, which Tarnwell cannot use: " +
                         AnsiTextOrQuestionMarks(path))
{
}

std::optional<std::string> AnsiText(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    // Where the code page is UTF-8 every letter has its place, and the
    // system takes neither the flag nor the question.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaultUsed = FALSE;
    BOOL* const askDefault = utf8 ? nullptr : &defaultUsed;
    const int length = WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, askDefault);
    // The sizing call already reports whether any letter needed the default character, so the
    // writing call does not ask again. Under code page 1252, for example, "é" fits but a Greek
    // letter sets defaultUsed.
    if (length <= 0 || defaultUsed)
        return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

std::wstring WideText(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

// An empty path gives an empty string from the first AnsiText call.
std::optional<std::string> AnsiPathOf(const std::wstring& path)
{
    if (std::optional<std::string> whole = AnsiText(path))
        return whole;
    // Name by name: each that does not fit is replaced by its short name.
    std::string ansi;
    std::size_t start = 0;
    for (;;) {
        // end is the next separator, or the path's length for the last name. "C:\Ä\b.txt" gives
        // the names "C:", "Ä" and "b.txt". An empty name between doubled separators converts to
        // empty text.
        const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
        std::optional<std::string> name = AnsiText(path.substr(start, end - start));
        if (!name) {
            // The short path of everything up to and including the failing name. Only its last
            // name is taken, since the earlier names already converted.
            const std::wstring upToHere = path.substr(0, end);
            // needed counts the terminating zero. A second result of needed or more means the
            // buffer was too small, so the path is given up.
            const DWORD needed = GetShortPathNameW(upToHere.c_str(), nullptr, 0);
            if (needed == 0)
                return std::nullopt;
            std::wstring shortPath(needed, L'\0');
            const DWORD length = GetShortPathNameW(upToHere.c_str(), shortPath.data(), needed);
            if (length == 0 || length >= needed)
                return std::nullopt;
            shortPath.resize(length);
            const std::size_t slash = shortPath.find_last_of(L"\\/");
            // A name with no separate short name comes back as its long name, which fails again
            // here.
            name = AnsiText(slash == std::wstring::npos ? shortPath : shortPath.substr(slash + 1));
            if (!name)
                return std::nullopt;  // no short name kept
        }
        ansi += *name;
        if (end == path.size())
            return ansi;
        ansi += static_cast<char>(path[end]);
        start = end + 1;
    }
}

std::string UsableAnsiPathOf(const std::wstring& path)
{
    std::optional<std::string> ansi = AnsiPathOf(path);
    if (!ansi)
        throw UnusableNameError(path);
    return *ansi;
}

std::optional<std::string> ShellBrowseForFolder(void* owner, const std::string& title)
{
    // The buffers hold MAX_PATH characters plus one, as SHBrowseForFolderW and
    // SHGetPathFromIDListW expect.
    wchar_t displayName[MAX_PATH + 1] = {};
    const std::wstring wideTitle = WideText(title);
    BROWSEINFOW info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = static_cast<HWND>(owner);
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&info);
    if (!items)
        return std::nullopt;
    wchar_t path[MAX_PATH + 1] = {};
    const BOOL found = SHGetPathFromIDListW(items, path);
    CoTaskMemFree(items);  // the picker's caller owns the item list
    // A chosen item with no file-system path gives an empty string, unlike a cancel, which gives
    // nothing.
    if (!found)
        return std::string();
    return UsableAnsiPathOf(path);  // up to the first zero character
}

}  // namespace tarnwell

#endif
