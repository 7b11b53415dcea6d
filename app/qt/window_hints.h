#pragma once
// The main window's title bar: the system menu and minimise (and close), no
// maximise. Qt's own hints for a window of fixed size still let some window
// managers offer a maximise button that does nothing.

class QWidget;

namespace tarnwell {

// On X11 writes the window manager hints for such a title bar (Motif hints:
// move, minimise and close; border, title, menu and minimise button) on the
// window's native window, which must exist. Elsewhere the window's flags say
// it already.
void SetTitleBarButtons(QWidget& window);

}  // namespace tarnwell
