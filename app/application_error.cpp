#include "app/application_error.h"

#include "app/unit1.h"
#include "commands/desktop_services.h"
#include "commands/native_text.h"
#include "engine/errors.h"

#include <QString>

namespace tarnwell {

void ShowApplicationError(const std::string& message)
{
    // The box waits for the user: behind it the window shows the status and
    // progress at the moment of the error, not those of a few milliseconds ago.
    if (Form1 != nullptr)
        Form1->FlushDisplays();
    Desktop().ApplicationErrorBox(FromNative(WithFullStop(message)));
}

void ShowCurrentException() noexcept
{
    try {
        try {
            throw;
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
