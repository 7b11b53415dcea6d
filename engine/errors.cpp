/*
 * Builds I/O errors, with the platform's text unless one is given, and adds full stops to shown
 * messages.
 */
#include "engine/errors.h"

namespace tarnwell {

IoError::IoError(int code, std::string path)
    : IoError(code, PlatformErrorText(code), std::move(path))
{
}

IoError::IoError(int code, std::string text, std::string path)
    : TarnwellError(std::move(text)), code_(code), path_(std::move(path))
{
}

void ThrowIoError(int code, const std::string& path)
{
    throw IoError(code, path);
}

std::string WithFullStop(const std::string& message)
{
    // "Disk full" gains one; "Done." or "(5)" does not.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

}  // namespace tarnwell
