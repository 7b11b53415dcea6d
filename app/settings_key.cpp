#include "app/settings_key.h"

#ifdef _WIN32
#include "app/registry_settings.h"
#else
#include "app/json_settings.h"
#endif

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

SettingsBackend& Settings()
{
#ifdef _WIN32
    static RegistrySettingsBackend backend;
#else
    static JsonSettingsBackend backend;
#endif
    return backend;
}

}  // namespace tarnwell
