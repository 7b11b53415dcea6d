#pragma once
// The Pack and Unpack commands' choices and guards, without the window: what
// refuses a folder, where the save dialog starts and what it proposes, and
// which dropped paths the commands take. Standard C++ only.

#include <optional>
#include <string>

namespace tarnwell {

inline constexpr char kPackRootRefusal[] = "You can't pack root directory!";
inline constexpr char kSelectRootRefusal[] = "You can't select root directory!";

// The filter of both file dialogs.
inline constexpr char kPboFilter[] = "PBO files (*.pbo)";
// The suffix the save dialog gives a name typed without it.
inline constexpr char kPboSuffix[] = "pbo";

// "You can't pack root directory!" for a drive root, nothing otherwise.
std::optional<std::string> PackRefusal(const std::string& chosenFolder);

// Where the save dialog of Pack starts and the name it proposes: the stored
// addons folder when the offer is on (empty: the dialog's own folder), else
// the folder that holds the chosen one; the chosen folder's name and ".pbo".
struct PackSaveStart {
    std::string folder;
    std::string name;
};
PackSaveStart PackSaveDialogStart(const std::string& chosenFolder, bool offerAddonsFolder,
                                  const std::string& addonsFolder);

// True when the path names a ".pbo" file (any letter case) by its name, as
// the engine requires of an archive.
bool HasPboSuffix(const std::string& path);

// The save dialog's answer with ".pbo" added when the name does not end in it.
std::string WithPboSuffix(const std::string& path);

}  // namespace tarnwell
