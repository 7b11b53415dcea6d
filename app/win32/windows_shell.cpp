#ifdef _WIN32

#include "app/win32/windows_shell.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace tarnwell {

std::optional<std::string> ShellBrowseForFolder(void* owner, const std::string& title)
{
    char displayName[MAX_PATH + 1] = {};
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = static_cast<HWND>(owner);
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE items = SHBrowseForFolderA(&info);
    if (!items)
        return std::nullopt;
    char path[MAX_PATH + 1] = {};
    const BOOL found = SHGetPathFromIDListA(items, path);
    CoTaskMemFree(items);  // the picker's caller owns the item list
    if (!found)
        return std::string();
    return std::string(path);  // up to the first zero character
}

}  // namespace tarnwell

#endif
