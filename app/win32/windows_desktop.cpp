#ifdef _WIN32

#include "app/win32/windows_desktop.h"

#include "app/win32/windows_shortcut.h"
#include "app/win32/windows_shell.h"
#include "engine/version.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

namespace tarnwell {

namespace {

// The question box's OK button reads "Replace": the hook renames it as the
// box comes up, then lets go.
thread_local HHOOK replaceHook = nullptr;

LRESULT CALLBACK RenameOkButton(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        SetDlgItemTextA(reinterpret_cast<HWND>(wParam), IDOK, kReplaceAnswer);
        const HHOOK hook = replaceHook;
        replaceHook = nullptr;
        UnhookWindowsHookEx(hook);
        return 0;
    }
    return CallNextHookEx(replaceHook, code, wParam, lParam);
}

// The dialogs' answer buffer: long enough for any path the system takes.
constexpr DWORD kFileBufferLength = 32768;

std::optional<std::string> RunFileDialog(HWND owner, const FileRequest& request, bool save)
{
    // The wide dialog: the chosen name comes back whole, and goes into the
    // system's code page (by its short name where it must) or is refused.
    const std::wstring filter = WideText(DialogFilter(request.filter));
    const std::wstring name = WideText(request.name);
    const std::wstring folder = WideText(request.folder);
    const std::wstring extension = WideText(request.defaultExtension);
    std::vector<wchar_t> file(kFileBufferLength, L'\0');
    name.copy(file.data(), file.size() - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kFileBufferLength;
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (save) {
        if (request.askOverwrite)
            dialog.Flags |= OFN_OVERWRITEPROMPT;
        if (!GetSaveFileNameW(&dialog))
            return std::nullopt;
    } else {
        dialog.Flags |= OFN_FILEMUSTEXIST;
        if (!GetOpenFileNameW(&dialog))
            return std::nullopt;
    }
    return UsableAnsiPathOf(file.data());
}

}  // namespace

std::string DialogFilter(const std::string& filter)
{
    // "PBO files (*.pbo)": the pattern is what stands in the brackets.
    std::string pattern = "*.*";
    const std::size_t open = filter.rfind('(');
    const std::size_t close = filter.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open + 1)
        pattern = filter.substr(open + 1, close - open - 1);
    std::string both = filter;
    both.push_back('\0');
    both += pattern;
    both.push_back('\0');
    both.push_back('\0');
    return both;
}

void WindowsDesktop::ErrorBox(const std::string& text)
{
    MessageBoxA(owner_, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

void WindowsDesktop::PlainMessageBox(const std::string& text)
{
    // Centred on the screen, not over the window.
    MessageBoxA(owner_, text.c_str(), kApplicationTitle, MB_OK | MB_TASKMODAL);
}

void WindowsDesktop::ApplicationErrorBox(const std::string& text)
{
    MessageBoxA(owner_, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

bool WindowsDesktop::AskReplace(const std::string& question)
{
    replaceHook = SetWindowsHookExA(WH_CBT, RenameOkButton, nullptr, GetCurrentThreadId());
    const int answer =
        MessageBoxA(owner_, question.c_str(), kApplicationTitle, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING);
    if (replaceHook) {
        UnhookWindowsHookEx(replaceHook);
        replaceHook = nullptr;
    }
    return answer == IDOK;
}

std::optional<std::string> WindowsDesktop::PickFolder(const std::string& title)
{
    return ShellBrowseForFolder(owner_, title);
}

std::optional<std::string> WindowsDesktop::OpenFile(const FileRequest& request)
{
    return RunFileDialog(owner_, request, false);
}

std::optional<std::string> WindowsDesktop::SaveFile(const FileRequest& request)
{
    return RunFileDialog(owner_, request, true);
}

bool WindowsDesktop::OpenUrl(const std::string& url)
{
    // The shell's result is an error number up to 32, more when it opened.
    const HINSTANCE result = ShellExecuteA(owner_, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::optional<std::string> WindowsDesktop::CreateDesktopShortcut()
{
    const std::string shortcut = tarnwell::CreateDesktopShortcut();
    if (shortcut.empty())
        return std::nullopt;
    return shortcut;
}

}  // namespace tarnwell

#endif
