/*
 * Maps each setting to its stored name and number: the first start's defaults, the load of the
 * four window numbers, and single writes. Each function opens the key for its own call only, so a
 * failure partway leaves the earlier writes stored.
 */
#include "app/settings_values.h"

namespace tarnwell {

namespace {

// Only the low 8 bits of a stored number count.
std::uint8_t LowByte(std::uint32_t value)
{
    // Higher bits are dropped, not clamped: a stored 300 reads back as 44.
    return static_cast<std::uint8_t>(value & 0xFF);
}

void WriteFlag(SettingsBackend& backend, const char* name, bool enabled)
{
    // The key opened here lives only for this one write.
    backend.OpenForWriting()->WriteNumber(name, enabled ? 1 : 0);
}

}  // namespace

void WriteDefaultSettings(SettingsBackend& backend)
{
    const auto key = backend.OpenForWriting();
    key->WriteText("version", kSettingsVersion);
    key->WriteText("Copyright", kSettingsCopyright);
    key->WriteNumber("BLEND", 0);
    key->WriteNumber("BLENDVALUE", 255);
    key->WriteNumber("COPYTOADDONS", 0);
    key->WriteNumber("BACKUPS", 1);
    key->WriteNumber("CONFIGTEXT", 0);
}

StoredSettings ReadStoredSettings(SettingsBackend& backend)
{
    const auto key = backend.OpenForReading();
    // Value-initialised, so all four fields start at zero; a throwing read returns nothing partial
    // to the caller.
    StoredSettings stored{};
    stored.blend = LowByte(key->ReadNumber("BLEND"));
    stored.blendValue = LowByte(key->ReadNumber("BLENDVALUE"));
    stored.copyToAddons = LowByte(key->ReadNumber("COPYTOADDONS"));
    stored.backups = LowByte(key->ReadNumber("BACKUPS"));
    return stored;
}

std::string ReadAddonsFolder(SettingsBackend& backend)
{
    return backend.OpenForReading()->ReadText("ADDONSFOLDER").value_or(std::string());
}

void WriteAddonsFolder(SettingsBackend& backend, const std::string& folder)
{
    backend.OpenForWriting()->WriteText("ADDONSFOLDER", folder);
}

void SaveBlendSettings(SettingsBackend& backend, bool enabled, std::uint8_t level)
{
    const auto key = backend.OpenForWriting();
    key->WriteNumber("BLEND", enabled ? 1 : 0);
    // Written after BLEND, so a failure here leaves the new BLEND stored with the old level.
    key->WriteNumber("BLENDVALUE", level);
}

void SaveCopyToAddons(SettingsBackend& backend, bool enabled)
{
    WriteFlag(backend, "COPYTOADDONS", enabled);
}

void SaveBackups(SettingsBackend& backend, bool enabled)
{
    WriteFlag(backend, "BACKUPS", enabled);
}

bool ReadConfigText(SettingsBackend& backend)
{
    try {
        // Only SettingsError is caught, so a missing or unreadable value gives false; a stored 257
        // keeps low byte 1 and counts as yes.
        return LowByte(backend.OpenForReading()->ReadNumber("CONFIGTEXT")) == 1;
    } catch (const SettingsError&) {
        return false;
    }
}

void SaveConfigText(SettingsBackend& backend, bool enabled)
{
    WriteFlag(backend, "CONFIGTEXT", enabled);
}

}  // namespace tarnwell
