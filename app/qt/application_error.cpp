#include "app/qt/application_error.h"

#include "app/form_logic.h"
#include "app/qt/unit1.h"
#include "app/qt/desktop_services.h"
#include "app/qt/native_text.h"

namespace tarnwell {

void ShowCurrentException() noexcept
{
    if (Form1 != nullptr) {
        Form1->Logic().ShowCurrentException();
        return;
    }
    try {
        Desktop().ApplicationErrorBox(FromNative(CurrentExceptionText()));
    } catch (...) {
        // Showing the box failed too (out of memory): nothing more can be done.
    }
}

}  // namespace tarnwell
