/*
 * Toolkit-free window rules: whether unpacking would replace a folder, the texts of its question
 * and error box, and which display lines a failed run or a new choice hides.
 */
#include "commands/window_rules.h"

#include "engine/errors.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"

namespace tarnwell {

std::optional<std::string> FolderUnpackWouldReplace(const std::string& archivePath)
{
    const std::string folder = OutputFolderOf(archivePath);
    // No question when nothing stands at the folder's path, or when it is a real folder that holds
    // nothing; anything else there gives the folder.
    if (!PathExists(folder) || (IsRealFolder(folder) && FolderHoldsNothing(folder)))
        return std::nullopt;
    return folder;
}

std::string ReplaceFolderQuestion(const std::string& folder, const std::string& archivePath)
{
    return "The folder\n" + folder + "\nis not empty. Unpacking " + LastPathSegment(archivePath) +
           " replaces it with the archive's files, and what the folder holds now is deleted.\n\n"
           "Replace the folder?";
}

void ShowRunFailed(OperationDisplay& display)
{
    display.SetStatusVisible(false);
    display.SetResultVisible(false);
}

void ShowNewChoice(OperationDisplay& display)
{
    display.SetResultVisible(false);
}

std::string ApplicationErrorText(const std::string& message, const std::string& path)
{
    // The path line is added only for a non-empty path.
    std::string text = WithFullStop(message);
    if (!path.empty())
        text += "\n" + path;
    return text;
}

}  // namespace tarnwell
