/*
 * Backs the settings with a registry key under HKEY_CURRENT_USER. The backend opens the key at its
 * path, or creates it to write, and hands out a RegistryKey. That object owns the handle and reads
 * and writes named numbers and texts through the ANSI registry calls. A key that could not be
 * opened is still handed out, holding a null handle, so the failure shows per value: reading a
 * number and every write throw, while reading a text reports it as absent.
 */
#ifdef _WIN32

#include "app/win32/registry_settings.h"

#include <windows.h>

#include <vector>

namespace tarnwell {

namespace {

// Owns the handle it is given, which may be null, and closes it once on destruction; copies are
// deleted so that no second object closes the same handle.
class RegistryKey : public SettingsKey {
public:
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() override
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // A missing or unreadable value throws as failed to get, and so does one larger than four
    // bytes, since the read then does not succeed. A value that reads but is not REG_DWORD throws
    // as an invalid type.
    std::uint32_t ReadNumber(const std::string& name) override
    {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (!key_ || RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                         ERROR_SUCCESS)
            ThrowFailedToGet(name);
        if (type != REG_DWORD)
            ThrowInvalidDataType(name);
        return value;
    }

    // The first query asks only for the size. A null key, a missing value or an empty one (size 0)
    // reads as absent rather than failing. The buffer gets one extra zero so the text ends even
    // when the stored data has no terminator.
    std::optional<std::string> ReadText(const std::string& name) override
    {
        DWORD type = 0;
        DWORD size = 0;
        if (!key_ || RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            size == 0)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            ThrowInvalidDataType(name);
        std::vector<char> buffer(size + 1, '\0');
        if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS)
            ThrowFailedToGet(name);
        return std::string(buffer.data());  // up to the first zero character
    }

    void WriteNumber(const std::string& name, std::uint32_t value) override
    {
        const DWORD data = value;
        // Any failure, including a null key, throws as failed to set.
        if (!key_ || RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                    sizeof data) != ERROR_SUCCESS)
            ThrowFailedToSet(name);
    }

    void WriteText(const std::string& name, const std::string& value) override
    {
        // The size passed counts the terminating zero, so the stored REG_SZ ends in one.
        if (!key_ || RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
            ThrowFailedToSet(name);
    }

private:
    HKEY key_;
};

}  // namespace

bool RegistrySettingsBackend::KeyExists()
{
    HKEY key = nullptr;
    // Opens with default access only to test for existence and closes at once.
    if (RegOpenKeyA(HKEY_CURRENT_USER, keyPath_.c_str(), &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::unique_ptr<SettingsKey> RegistrySettingsBackend::OpenForReading()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        key = nullptr;
    return std::make_unique<RegistryKey>(key);
}

std::unique_ptr<SettingsKey> RegistrySettingsBackend::OpenForWriting()
{
    HKEY key = nullptr;
    // The key is created if it is missing, so the first save on an account can write.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
    return std::make_unique<RegistryKey>(key);
}

}  // namespace tarnwell

#endif
