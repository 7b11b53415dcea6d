#pragma once
// The application error box for what escapes an event handler: the error
// icon and the application title, the message ending in a full stop, a file
// error's path on the line below, and the program goes on.

#include <utility>

namespace tarnwell {

// Shows the error of whatever escapes the current exception handler's try.
// While the window exists, its operation displays are brought up to date
// first.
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
