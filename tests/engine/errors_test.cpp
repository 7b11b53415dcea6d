#include "engine/errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(PlatformErrorText, SystemErrorsGetThePlatformTexts)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformErrorText(c.code), c.text) << c.code;
}

TEST(WithFullStop, AddsAFullStopAfterLettersAndDigitsOnly)
{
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
