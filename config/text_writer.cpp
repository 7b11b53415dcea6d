#include "config/config.h"

namespace tarnwell::config {

std::string WriteText(const ConfigFile&)
{
    return {};
}

}  // namespace tarnwell::config
