#include "config/config.h"

namespace tarnwell::config {

ConfigFile ReadText(std::string_view, const std::string& nameForErrors)
{
    throw ConfigError(nameForErrors, 1, "cannot read text yet");
}

}  // namespace tarnwell::config
