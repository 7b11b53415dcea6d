#pragma once
// Rules of the window that do not depend on its toolkit: when it asks before
// it replaces something, what a run's display shows when the run fails or a
// new choice is made, what a close or Esc does during a run, and the texts
// of its notices. Standard C++ only, for every window of the program.

#include <optional>
#include <string>

namespace tarnwell {

class OperationDisplay;

// Unpack replaces the folder beside the archive that bears its name. When
// anything other than an empty folder stands there (a folder that holds
// anything or cannot be listed, a file, a link), the user is asked first:
// this gives that folder, or nothing when no question is needed. Throws
// PboError, as OutputFolderOf does, for a name that is not an archive's.
std::optional<std::string> FolderUnpackWouldReplace(const std::string& archivePath);

// The question asked before that folder is replaced. Its buttons are
// kReplaceAnswer and Cancel, Cancel the default; Cancel changes nothing.
std::string ReplaceFolderQuestion(const std::string& folder, const std::string& archivePath);
inline constexpr char kReplaceAnswer[] = "Replace";

// Pack's save dialog asks the platform's overwrite question only when no
// backup would keep the archive it replaces.
inline bool SaveDialogConfirmsOverwrite(bool createBackups)
{
    return !createBackups;
}

// A run that ended in an error: the status line no longer claims it is
// going, and no result line speaks of a run that succeeded. The same for an
// unpack that stopped early at a folder it could not create (its message
// has said so).
void ShowRunFailed(OperationDisplay& display);

// A new folder or archive chosen on the patch tab: the last run's result
// line no longer stands.
void ShowNewChoice(OperationDisplay& display);

// The application error box: the error's text with its full stop and, for a
// file error, the file's path on the next line.
std::string ApplicationErrorText(const std::string& message, const std::string& path);

// The shortcut button when there is no desktop folder to put the shortcut in.
inline constexpr char kDesktopFolderUnknown[] = "Your desktop folder could not be found, so no shortcut was created.";

// A link or the banner whose address the system could not open: a plain box
// names the address.
inline std::string CannotOpenAddressText(const std::string& address)
{
    return "Could not open " + address;
}

// A path named on the command line that names nothing.
inline constexpr char kNoSuchPath[] = "No such file or folder: ";

}  // namespace tarnwell
