#pragma once
// The Settings tab's shortcut button: a desktop entry "Tarnwell.desktop" in
// the user's desktop folder that starts the running program.

#include <QString>

namespace tarnwell {

inline constexpr char kShortcutFileName[] = "Tarnwell.desktop";

// The user's desktop folder, as Qt finds it: the XDG_DESKTOP_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop (an XDG_DESKTOP_DIR in the
// environment is not read). Empty when that folder does not exist or is the
// home folder itself.
QString GetDesktopFolder();

// The desktop entry that starts program (a full path) in its own folder with
// the given icon file, handing it the files dropped on it.
QString DesktopEntryText(const QString& program, const QString& icon);

// Writes the entry to shortcutFile (mode 0755), then asks the desktop to
// trust it. Failures are not reported: the user sees the shortcut or not.
void CreateShortcut(const QString& shortcutFile, const QString& program, const QString& icon);

// Quoting for one argument of an Exec key: always in double quotes, with ",
// `, $ and \ escaped by a backslash.
QString QuoteExecArgument(const QString& argument);
// Escaping for any string value of a desktop entry: \\, \n, \t, \r, and \s
// for a leading blank.
QString EscapeDesktopValue(const QString& value);

}  // namespace tarnwell
