#include "config/config.h"

namespace tarnwell::config {

std::string Preprocess(const std::string& path, const PreprocessOptions&)
{
    throw ConfigError(path, 1, "cannot preprocess yet");
}

ConfigFile ReadTextFile(const std::string& path, const PreprocessOptions& options)
{
    return ReadText(Preprocess(path, options), path);
}

}  // namespace tarnwell::config
