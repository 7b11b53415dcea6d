#include "config/config.h"

namespace tarnwell::config {

bool LooksLikeRap(std::string_view firstBytes)
{
    return firstBytes.substr(0, 4) == std::string_view("\0raP", 4);
}

RapGeneration DetectRapGeneration(std::string_view, const std::string& nameForErrors)
{
    throw ConfigError(nameForErrors, 0, "not a raP file");
}

ConfigFile ReadRap(std::string_view, const std::string& nameForErrors)
{
    throw ConfigError(nameForErrors, 0, "not a raP file");
}

}  // namespace tarnwell::config
