/*
 * Builds the three SettingsError messages, each quoting the value's name, and throws them; none
 * returns.
 */
#include "app/settings_key.h"

namespace tarnwell {

void ThrowFailedToSet(const std::string& name)
{
    throw SettingsError("Failed to set data for '" + name + "'");
}

void ThrowFailedToGet(const std::string& name)
{
    throw SettingsError("Failed to get data for '" + name + "'");
}

void ThrowInvalidDataType(const std::string& name)
{
    throw SettingsError("Invalid data type for '" + name + "'");
}

}  // namespace tarnwell
