#pragma once
// The place where the settings live, seen one open at a time: on Linux a
// per-user JSON file, on Windows the user's registry key. Every
// operation of the settings store opens the key afresh and lets it go before
// it returns.

#include "engine/errors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwell {

// "Failed to set data for 'BLEND'" and its two siblings.
class SettingsError : public TarnwellError {
public:
    using TarnwellError::TarnwellError;
};

[[noreturn]] void ThrowFailedToSet(const std::string& name);
[[noreturn]] void ThrowFailedToGet(const std::string& name);
[[noreturn]] void ThrowInvalidDataType(const std::string& name);

// One open of the settings key.
class SettingsKey {
public:
    virtual ~SettingsKey() = default;
    // A 32-bit number. Missing, or data that does not fit in four bytes:
    // "Failed to get data"; a value of another type: "Invalid data type".
    virtual std::uint32_t ReadNumber(const std::string& name) = 0;
    // A text; nothing when the value is missing. Another type: "Invalid data type".
    virtual std::optional<std::string> ReadText(const std::string& name) = 0;
    // Each write is stored at once, so the values written before a failing
    // one stay written. Failure: "Failed to set data".
    virtual void WriteNumber(const std::string& name, std::uint32_t value) = 0;
    virtual void WriteText(const std::string& name, const std::string& value) = 0;
};

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    virtual bool KeyExists() = 0;
    // A key that cannot be opened is not reported here: its reads then fail.
    virtual std::unique_ptr<SettingsKey> OpenForReading() = 0;
    // Creates the key when it is missing. A key that cannot be created or
    // opened is not reported here: its first write fails.
    virtual std::unique_ptr<SettingsKey> OpenForWriting() = 0;
    // A key that is there but cannot be understood at all is moved aside under
    // a new name, so that the key counts as missing; returns that name.
    // Nothing when the key is missing, readable, or cannot be read at all.
    virtual std::optional<std::string> SetAsideDamaged() { return std::nullopt; }
};

// The Linux window's store, the JSON file. The Windows window opens the
// registry key through RegistrySettingsBackend itself.
SettingsBackend& Settings();

}  // namespace tarnwell
