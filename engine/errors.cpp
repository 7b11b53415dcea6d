#include "engine/errors.h"

#include <cerrno>

namespace tarnwell {

std::string PlatformErrorText(int code)
{
    switch (code) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return "File access denied";
    case kReadBeyondEndOfFile:
        return "Read beyond end of file";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(code);
    }
}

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

void ThrowLastIoError(const std::string& path)
{
    ThrowIoError(errno, path);
}

std::string WithFullStop(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

}  // namespace tarnwell
