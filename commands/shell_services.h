#pragma once
// The folder picker that the commands use.

#include <cstddef>
#include <string>

namespace tarnwell {

// What BrowseForFolder gives back when the user closes the picker without
// choosing. A chosen folder is always a full path, so it cannot be mistaken
// for this.
inline constexpr char kBrowseCancelled[] = "Error";

// Lets the user choose a folder ("Please specify a directory"). The result is
// the folder's full path, the root as "/" and any other folder without a
// trailing separator, or "Error" when the user cancels.
std::string BrowseForFolder();

}  // namespace tarnwell

namespace tarnwell {

// The longest path the program keeps, in bytes.
inline constexpr std::size_t kShortPathLength = 255;

// A path as the program keeps it: cut to its first 255 bytes without a
// message, never in the middle of a UTF-8 character.
std::string ShortPathString(const std::string& path);

}  // namespace tarnwell
