#include "commands/window_rules.h"

#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"

#include <vector>

namespace tarnwell {

std::optional<std::string> FolderUnpackWouldReplace(const std::string& archivePath)
{
    const std::string folder = OutputFolderOf(archivePath);
    if (!PathExists(folder))
        return std::nullopt;
    std::vector<FolderItem> items;
    if (IsRealFolder(folder) && ListFolder(folder, items) && items.empty())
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

void CancelRunningOperation()
{
    CancelFlag.store(1);
}

std::string ApplicationErrorText(const std::string& message, const std::string& path)
{
    std::string text = WithFullStop(message);
    if (!path.empty())
        text += "\n" + path;
    return text;
}

}  // namespace tarnwell
