#pragma once
// Walking folders. Every walk takes a folder's entries sorted by name,
// compared case-insensitively, files and sub-folders together, so the same
// folder always gives the same order whatever the file system returns.
// Symbolic links to folders are never descended into.

#include "engine/platform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

class MessageSink;

enum class ItemKind { File, Folder, Other };

struct FolderItem {
    std::string name;
    ItemKind kind = ItemKind::Other;
    std::uint64_t size = 0;      // files only
    unsigned permissions = 0;    // st_mode permission bits; the attribute word on Windows
    bool isLink = false;
    FileIdentity identity;       // of what the name stands for (files only)
};

// Walk order of two names: case-insensitive (ASCII), ties broken by bytes.
bool WalkOrderLess(std::string_view a, std::string_view b);

// The entries of a folder (without "." and ".."), in walk order. A link to a
// file counts as that file; a link to a folder, a dangling link and anything
// that is neither file nor folder count as Other. Returns false with errno
// set (LastErrorCode) when the folder cannot be listed.
bool ListFolder(const std::string& folder, std::vector<FolderItem>& items);

// A file or folder that its owner may not write is made owner-writable (and a
// folder owner-searchable); on Windows, attributes other than archive alone
// become archive alone (a folder keeps its directory bit). Failures are
// ignored, later steps report them.
void MakeOwnerWritable(const std::string& path, unsigned permissions, bool isFolder);

// Removes a folder with everything in it. A file that cannot be deleted is
// reported through the sink ("Could not delete " and its path) and the walk
// goes on; folders that cannot be removed are passed over silently. A
// folder that does not exist, or a link, is left alone. The sink processes
// pending messages after each file and folder, so a window stays drawn
// while a large tree goes. Returns false when the folder is still there
// (something in it could not be deleted), true otherwise.
bool DeleteFolderTree(const std::string& folder, MessageSink& messages);

}  // namespace tarnwell
