#pragma once
// Errors raised by the archive engine. Every error carries the text that the
// user sees; only the layer that shows errors catches them.

#include <stdexcept>
#include <string>

namespace tarnwell {

class TarnwellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed file operation. The message is the platform text ("File not found",
// "Disk full", "I/O error 5"...); the path names the file concerned.
class IoError : public TarnwellError {
public:
    IoError(int code, std::string path);
    IoError(int code, std::string text, std::string path);
    int code() const noexcept { return code_; }
    const std::string& path() const noexcept { return path_; }

private:
    int code_;
    std::string path_;
};

// An archive or a request the engine refuses (a name too long to store, a
// header that cannot be read...). The message names the file or entry.
class PboError : public TarnwellError {
public:
    using TarnwellError::TarnwellError;
};

// Text that is not a number ("'$xyz' is not a valid integer value").
class ConvertError : public TarnwellError {
public:
    using TarnwellError::TarnwellError;
};

// Error number for "Read beyond end of file": negative, so that it never
// stands for a system error number.
inline constexpr int kReadBeyondEndOfFile = -100;

// The platform text for a system error number.
std::string PlatformErrorText(int code);

[[noreturn]] void ThrowIoError(int code, const std::string& path);
[[noreturn]] void ThrowLastIoError(const std::string& path);  // from errno

// The text that an error box shows: the message with a full stop added when its
// last character sorts after the full stop.
std::string WithFullStop(const std::string& message);

}  // namespace tarnwell
