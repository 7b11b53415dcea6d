#pragma once
// The settings' values as they are written to and read from the settings
// key, apart from the window: the first start's defaults, the four numbers
// loaded at start, and the writes of the close and of the addons folder.
// Each call opens the key afresh and lets it go before it returns.

#include "app/settings_key.h"

#include <cstdint>
#include <string>

namespace tarnwell {

inline constexpr char kSettingsVersion[] = "0.9";
inline constexpr char kSettingsCopyright[] = "Tarnwell developers";

// The four numbers as the program holds them: the low 8 bits of each stored
// value.
struct StoredSettings {
    std::uint8_t blend;
    std::uint8_t blendValue;
    std::uint8_t copyToAddons;
    std::uint8_t backups;
};

// The first start's values, in this order: version and Copyright as texts,
// then BLEND 0, BLENDVALUE 255, COPYTOADDONS 0, BACKUPS 1, CONFIGTEXT 0.
// ADDONSFOLDER is not written.
void WriteDefaultSettings(SettingsBackend& backend);
// BLEND, BLENDVALUE, COPYTOADDONS and BACKUPS, in this order; the first that
// fails ends the read with its error.
StoredSettings ReadStoredSettings(SettingsBackend& backend);

std::string ReadAddonsFolder(SettingsBackend& backend);
void WriteAddonsFolder(SettingsBackend& backend, const std::string& folder);
void SaveBlendSettings(SettingsBackend& backend, bool enabled, std::uint8_t level);
void SaveCopyToAddons(SettingsBackend& backend, bool enabled);
void SaveBackups(SettingsBackend& backend, bool enabled);

// CONFIGTEXT, whether Unpack writes binarized configs as text: 1 yes,
// anything else no. Settings written before it existed lack it, so a value
// that is missing or cannot be read counts as no, without an error; the
// next close writes it.
bool ReadConfigText(SettingsBackend& backend);
void SaveConfigText(SettingsBackend& backend, bool enabled);

}  // namespace tarnwell
