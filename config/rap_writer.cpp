#include "config/config.h"

namespace tarnwell::config {

std::string WriteRap(const ConfigFile&, RapGeneration, const std::string& nameForErrors)
{
    throw ConfigError(nameForErrors, 0, "cannot write raP yet");
}

}  // namespace tarnwell::config
