#pragma once
// The application error box for what escapes an event handler: the error
// icon and the application title, the message ending in a full stop, a file
// error's path on the line below, and the program goes on. The window's
// handlers show their own errors (FormLogic::RunHandler); this is the last
// line, for whatever still reaches Qt's event loop.

namespace tarnwell {

// Shows the error of whatever escapes the current exception handler's try.
// While the window exists, its operation displays are brought up to date
// first.
void ShowCurrentException() noexcept;

}  // namespace tarnwell
