#pragma once
// The settings key in the Windows registry: "SOFTWARE\Ferrow Tarnwell" under
// HKEY_CURRENT_USER, read with KEY_READ, created or opened with
// KEY_ALL_ACCESS to write. The key is the user's own: a user without
// administrator rights cannot write under HKEY_LOCAL_MACHINE, so every close
// would fail there. Built only on Windows.

#ifdef _WIN32

#include "app/settings_key.h"

#include <string>
#include <utility>

namespace tarnwell {

inline constexpr char kSettingsKeyPath[] = "SOFTWARE\\Ferrow Tarnwell";

class RegistrySettingsBackend : public SettingsBackend {
public:
    // keyPath is below HKEY_CURRENT_USER; tests give each case a key of its own.
    explicit RegistrySettingsBackend(std::string keyPath = kSettingsKeyPath) : keyPath_(std::move(keyPath)) {}

    const std::string& KeyPath() const { return keyPath_; }

    bool KeyExists() override;
    std::unique_ptr<SettingsKey> OpenForReading() override;
    std::unique_ptr<SettingsKey> OpenForWriting() override;

private:
    std::string keyPath_;
};

}  // namespace tarnwell

#endif
