/*
 * On X11 only, finds or creates the _MOTIF_WM_HINTS atom and replaces that property on the
 * window's native window with a fixed set of function and decoration bits. On any other platform,
 * or in a build without xcb, the call does nothing.
 */
#include "app/qt/window_hints.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef TARNWELL_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace tarnwell {

#ifdef TARNWELL_HAVE_XCB
namespace {

// The Motif window manager hints, as window managers read them.
struct MotifWmHints {
    // flags tells the window manager which later fields to read; here only functions and
    // decorations.
    std::uint32_t flags;
    std::uint32_t functions;
    std::uint32_t decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};

constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kFunctionMinimize = 1u << 3;
constexpr std::uint32_t kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kDecorMenu = 1u << 4;
constexpr std::uint32_t kDecorMinimize = 1u << 5;

}  // namespace
#endif

void SetTitleBarButtons(QWidget& window)
{
#ifdef TARNWELL_HAVE_XCB
    // A widget whose native window is not yet created is left alone, so the call has effect only
    // after the window exists.
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || window.windowHandle() == nullptr)
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return;
    static const char kName[] = "_MOTIF_WM_HINTS";
    // Passing 0 for only_if_exists creates the atom if no client has yet; a null reply ends the
    // call with nothing written.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kName)), kName), nullptr);
    if (atom == nullptr)
        return;
    const MotifWmHints hints{kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionMinimize | kFunctionClose,
                             kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize, 0, 0};
    // Format 32 with a count of 5 writes the struct's five fields as 32-bit items, typed by the
    // same atom.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom->atom,
                        atom->atom, 32, 5, &hints);
    xcb_flush(connection);
    std::free(atom);
#else
    (void)window;
#endif
}

}  // namespace tarnwell
