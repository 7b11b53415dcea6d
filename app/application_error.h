#pragma once
// The application error box: an error that escaped a handler is shown with the
// error icon and the application title, its message ending in a full stop,
// and the program goes on.

#include <exception>
#include <string>
#include <utility>

namespace tarnwell {

// The window's operation displays are brought up to date first. A file
// error's path is shown on the line below its text.
void ShowApplicationError(const std::string& message, const std::string& path = std::string());

// Shows the error of whatever escapes the current exception handler's try.
void ShowCurrentException() noexcept;

// Runs a handler; whatever it throws is shown and goes no further, so no
// exception ever reaches Qt's event loop.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowCurrentException();
    }
}

}  // namespace tarnwell
