#pragma once
// The settings key in the Windows registry: "SOFTWARE\Ferrow Tarnwell" under
// HKEY_LOCAL_MACHINE, read with KEY_READ, created or opened with
// KEY_ALL_ACCESS to write. Built only on Windows.

#ifdef _WIN32

#include "app/settings_key.h"

namespace tarnwell {

class RegistrySettingsBackend : public SettingsBackend {
public:
    bool KeyExists() override;
    std::unique_ptr<SettingsKey> OpenForReading() override;
    std::unique_ptr<SettingsKey> OpenForWriting() override;
};

}  // namespace tarnwell

#endif
