/*
 * Writes a shell link to the running program on the user's desktop. It reads the desktop folder
 * from the shell folders registry key and asks GetModuleFileNameA for the program's path. It then
 * has the shell link object set the path, arguments and working folder, and save the file. ComPtr
 * and RegistryReadKey release their interface or key on every exit, throws included. The link
 * object needs a COM apartment on the calling thread, which ComApartment provides. When the object
 * cannot be made, the COM failure is thrown as TarnwellError with OleErrorText's wording.
 */
#ifdef _WIN32

#include "app/win32/windows_shortcut.h"

#include "app/settings_key.h"
#include "engine/errors.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

namespace tarnwell {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (pointer_)
            pointer_->Release();
    }
    // Without copies, Release runs exactly once per held interface.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // Gives COM the address of the pointer to fill. Each use here passes a new, empty ComPtr.
    void** out() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

class RegistryReadKey {
public:
    RegistryReadKey(HKEY root, const std::string& path)
    {
        // A failed open leaves key_ null, so the destructor closes nothing and callers test get().
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegistryReadKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryReadKey(const RegistryReadKey&) = delete;
    RegistryReadKey& operator=(const RegistryReadKey&) = delete;

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The system's text for a failure code, or "OLE error XXXXXXXX".
std::string OleErrorText(HRESULT code)
{
    char* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast of &buffer and the later LocalFree.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    // Trailing line breaks, spaces and full stops are cut so that the text can stand inside a
    // longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (!text.empty())
        return text;
    char fallback[32];
    // Eight hexadecimal digits, zero-padded: a code of 0x1234 gives "OLE error 00001234".
    std::snprintf(fallback, sizeof fallback, "OLE error %.8lx", static_cast<unsigned long>(code));
    return fallback;
}

std::wstring FromAnsi(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

// SUCCEEDED covers S_OK and S_FALSE. A failure, for example a thread already in another apartment
// mode, leaves initialised_ false, so nothing is undone.
ComApartment::ComApartment() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}

ComApartment::~ComApartment()
{
    // S_FALSE (already initialised on this thread) counts too and is undone.
    if (initialised_)
        CoUninitialize();
}

std::string GetDesktopFolder(const std::string& shellFoldersKey)
{
    const RegistryReadKey key(HKEY_CURRENT_USER, shellFoldersKey);
    if (!key.get())
        return std::string();
    DWORD type = 0;
    DWORD size = 0;
    // The call with no buffer learns the value's type and its size in bytes.
    if (RegQueryValueExA(key.get(), "Desktop", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::string();
    // REG_EXPAND_SZ is accepted as text and returned unexpanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        ThrowInvalidDataType("Desktop");
    // One spare zero byte ensures the text ends even if the stored value has no terminator.
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key.get(), "Desktop", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return std::string();
    return std::string(buffer.data());  // up to the first zero character
}

std::string WorkingFolderOf(const std::string& target)
{
    // "C:\Games\run.exe" gives "C:\Games\", "D:run.exe" gives "D:", and "run.exe" gives an empty
    // string.
    const std::size_t backslash = target.find_last_of('\\');
    if (backslash != std::string::npos)
        return target.substr(0, backslash + 1);
    const std::size_t colon = target.find(':');
    if (colon != std::string::npos)
        return target.substr(0, colon + 1);
    return std::string();
}

void CreateShortcut(const std::string& shortcutFile, const std::string& arguments, const std::string& target)
{
    ComPtr<IUnknown> object;
    // The object is made as IUnknown first. Both needed interfaces are then asked for, and a null
    // result counts as missing too.
    const HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             IID_IUnknown, object.out());
    if (FAILED(created))
        throw TarnwellError(OleErrorText(created));
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    if (FAILED(object->QueryInterface(IID_IShellLinkA, link.out())) || !link.get() ||
        FAILED(object->QueryInterface(IID_IPersistFile, file.out())) || !file.get())
        throw TarnwellError("Interface not supported");
    // The results are not looked at: a link that cannot be saved is simply
    // not there.
    link->SetArguments(arguments.c_str());
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(WorkingFolderOf(target).c_str());
    // With FALSE, the link object does not take the saved file as its current file.
    file->Save(FromAnsi(shortcutFile).c_str(), FALSE);
}

std::string CreateDesktopShortcut()
{
    std::vector<char> program(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return std::string();
        if (length < program.size())
            break;
        // A result equal to the buffer size means the path was cut short. The buffer grows 260,
        // 520, 1040 and so on until the whole path fits.
        program.resize(program.size() * 2);  // cut short: try a larger buffer
    }
    const std::string desktop = GetDesktopFolder();
    if (desktop.empty())
        return std::string();
    // The link's name is added to the desktop folder after a backslash.
    const std::string shortcut = desktop + "\\" + kWindowsShortcutFileName;
    CreateShortcut(shortcut, std::string(), program.data());
    return shortcut;
}

}  // namespace tarnwell

#endif
