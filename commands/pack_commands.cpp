/*
 * The Pack command's guards and save-dialog choices: a drive root is refused, and the archive's
 * name is built from the chosen folder.
 */
#include "commands/pack_commands.h"

#include "commands/patch.h"
#include "engine/errors.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"

namespace tarnwell {

std::optional<std::string> PackRefusal(const std::string& chosenFolder)
{
    if (IsRootFolder(chosenFolder))
        return std::string(kPackRootRefusal);
    return std::nullopt;
}

PackSaveStart PackSaveDialogStart(const std::string& chosenFolder, bool offerAddonsFolder,
                                  const std::string& addonsFolder)
{
    // For "D:\mods\myaddon" without the offer: folder "D:\mods", name "myaddon.pbo".
    return {offerAddonsFolder ? addonsFolder : ParentFolderOf(chosenFolder),
            LastPathSegment(chosenFolder) + ".pbo"};
}

bool HasPboSuffix(const std::string& path)
{
    // OutputFolderOf throws PboError for a path that is no ".pbo" file; only that error means
    // false, and any other propagates.
    try {
        OutputFolderOf(path);
        return true;
    } catch (const PboError&) {
        return false;
    }
}

std::string WithPboSuffix(const std::string& path)
{
    return HasPboSuffix(path) ? path : path + "." + kPboSuffix;
}

}  // namespace tarnwell
