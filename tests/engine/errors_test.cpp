/*
 * Checks that PlatformErrorText turns system error numbers into fixed texts, with several numbers
 * sharing a text and any other number shown as "I/O error" and its value. Checks that WithFullStop
 * adds a full stop only when a message ends in a letter or a digit. Windows codes and POSIX errno
 * values are listed apart, and kReadBeyondEndOfFile maps to the same text on both.
 */
#include "engine/errors.h"

#include <cerrno>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarnwell {
namespace {

TEST(PlatformErrorText, SystemErrorsGetThePlatformTexts)
{
    // On Windows a missing path and a bad name both read "Invalid filename", and a sharing
    // violation counts as access denied.
    const struct {
        int code;
        const char* text;
    } cases[] = {
#ifdef _WIN32
        {ERROR_FILE_NOT_FOUND, "File not found"},
        {ERROR_PATH_NOT_FOUND, "Invalid filename"},
        {ERROR_INVALID_NAME, "Invalid filename"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {ERROR_ACCESS_DENIED, "File access denied"},
        {ERROR_SHARING_VIOLATION, "File access denied"},
        {kReadBeyondEndOfFile, "Read beyond end of file"},
        {ERROR_DISK_FULL, "Disk full"},
        {ERROR_HANDLE_DISK_FULL, "Disk full"},
        {ERROR_NOT_READY, "I/O error 21"},
        {100, "I/O error 100"},  // a system error number, not the end of a file
#else
        {ENOENT, "File not found"},
        {ENAMETOOLONG, "Invalid filename"},
        {ENOTDIR, "Invalid filename"},
        {EMFILE, "Too many open files"},
        {EACCES, "File access denied"},
        {EISDIR, "File access denied"},
        {kReadBeyondEndOfFile, "Read beyond end of file"},
        {ENOSPC, "Disk full"},
        {EIO, "I/O error 5"},
        {100, "I/O error 100"},  // a system error number, not the end of a file
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformErrorText(c.code), c.text) << c.code;
}

TEST(WithFullStop, AddsAFullStopAfterLettersAndDigitsOnly)
{
    // A message that ends in a quote, an exclamation mark or a full stop is left as it is, and an
    // empty one stays empty.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"File not found", "File not found."},
        {"I/O error 5", "I/O error 5."},
        {"Failed to get data for 'BLEND'", "Failed to get data for 'BLEND'"},
        {"You can't pack root directory!", "You can't pack root directory!"},
        {"Done.", "Done."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace tarnwell
