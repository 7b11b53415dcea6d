#include "app/application_error.h"

#include "app/unit1.h"
#include "commands/desktop_services.h"
#include "commands/native_text.h"
#include "commands/window_rules.h"
#include "engine/errors.h"

#include <QString>

namespace tarnwell {

void ShowApplicationError(const std::string& message, const std::string& path)
{
    // The box waits for the user: behind it the window shows the status and
    // progress at the moment of the error, not those of a few milliseconds ago.
    if (Form1 != nullptr)
        Form1->FlushDisplays();
    Desktop().ApplicationErrorBox(FromNative(ApplicationErrorText(message, path)));
}

void ShowCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const IoError& e) {
            ShowApplicationError(e.what(), e.path());
        } catch (const std::exception& e) {
            ShowApplicationError(e.what());
        } catch (...) {
            ShowApplicationError("Unknown error");
        }
    } catch (...) {
        // Showing the box failed too (out of memory): nothing more can be done.
    }
}

}  // namespace tarnwell
