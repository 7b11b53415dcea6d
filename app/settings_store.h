#pragma once
// The program's settings: created with their defaults on the first start,
// loaded into the Settings tab when the window is created, written back when
// it closes. While the program runs the Settings tab's controls are their only
// home, except the addons folder, which is stored as soon as it is chosen.

#include "app/settings_values.h"

#include <cstdint>
#include <string>

namespace tarnwell {

// Creates the settings with their defaults on the first start (touching no
// control), or loads the four numbers into Form1's Settings tab. An error
// leaves every control as it was. A damaged settings file is first set aside
// under a new name, which the application error box names; the start then
// goes on as a first start.
void LoadSettings();

// The stored addons folder, or empty when none is stored.
std::string ReadAddonsFolder();
// Stores the folder as given; it is not checked in any way.
void WriteAddonsFolder(const std::string& folder);

void SaveBlendSettings(bool enabled, std::uint8_t level);
void SaveCopyToAddons(bool enabled);
void SaveBackups(bool enabled);

}  // namespace tarnwell
