/*
 * Builds each ConfigError's message by prefixing the file and, when the line is above zero, the
 * line, and keeps both for callers to query.
 */
#include "config/config.h"

namespace tarnwell::config {
namespace {

std::string Located(const std::string& file, int line, const std::string& message)
{
    if (line > 0)
        return file + ", line " + std::to_string(line) + ": " + message;
    return file + ": " + message;
}

}  // namespace

// Located reads file before file_ takes it by move, because the base class is always built before
// the members.
ConfigError::ConfigError(std::string file, int line, const std::string& message)
    : TarnwellError(Located(file, line, message)), file_(std::move(file)), line_(line)
{
}

}  // namespace tarnwell::config
