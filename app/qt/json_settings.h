#pragma once
// The settings key as a per-user JSON file: $XDG_CONFIG_HOME/tarnwell/settings.json
// (~/.config when the variable is unset or not absolute). A JSON integer from 0
// to 4294967295 stands for a 32-bit number value, a JSON string for a text
// value. Every write replaces the file atomically.

#include "app/settings_key.h"

#include <QString>

namespace tarnwell {

class JsonSettingsBackend : public SettingsBackend {
public:
    // The file's path is looked up at each open, so a changed environment
    // (a test's fresh configuration folder) takes effect at once.
    static QString FilePath();

    bool KeyExists() override;
    std::unique_ptr<SettingsKey> OpenForReading() override;
    std::unique_ptr<SettingsKey> OpenForWriting() override;
    // A file that is not a JSON object (a hand edit gone wrong, an empty file)
    // is renamed to settings.json.damaged-YYYYMMDD-HHMMSS beside it, never
    // replacing an earlier one. A rename that fails is a SettingsError naming
    // the file.
    std::optional<std::string> SetAsideDamaged() override;
};

}  // namespace tarnwell
