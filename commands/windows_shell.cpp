#ifdef _WIN32

#include "commands/windows_shell.h"

#include "commands/shell_services.h"

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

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

bool ShellCopyFile(const std::string& source, const std::string& target)
{
    // Each list ends in two zero characters.
    std::string from = source;
    from.push_back('\0');
    std::string to = target;
    to.push_back('\0');
    SHFILEOPSTRUCTA operation;
    std::memset(&operation, 0, sizeof operation);
    operation.hwnd = nullptr;
    operation.wFunc = FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    // An existing target is replaced without a question; the copy can be
    // undone from the shell, which shows its own progress and its own error
    // box when the copy fails.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
    return SHFileOperationA(&operation) == 0;
}

}  // namespace tarnwell

#endif
