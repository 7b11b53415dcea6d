#pragma once
// Binarized configs in the archive commands: unpacking them as text,
// packing a folder's config.cpp binarized as config.bin, checking that an
// archive's binarized entries read, and the command line's conversion of
// one file. Shared by both windows and the command line; standard C++ only.

#include "engine/entry_converter.h"
#include "engine/pbo_properties.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

struct PackScan;

// Writes every binarized entry (one whose bytes begin with "\0raP") as text:
// config.bin becomes config.cpp (letter case aside), other names stay.
const EntryConverter& ConfigTextConverter();

// The generation of the binarized form a text config is written in.
enum class BinarizedForm {
    Ofp,     // Operation Flashpoint and its Resistance edition
    Later,   // the later games
};

// The pack's step that stores each config.cpp of the folder (at any depth,
// letter case aside) as config.bin: preprocessed, with "\path" includes
// found below the packed folder through the archive's prefix, and
// binarized. A config that does not read stops the pack, naming its file
// and line; so does a folder that holds config.bin beside config.cpp.
std::function<void(PackScan&, const std::vector<PboProperty>&)> BinarizeConfigs(BinarizedForm form);

// One line for each binarized entry of the archive that does not read.
std::vector<std::string> CheckConfigEntries(const std::string& archivePath);

// The notes of an unpack (entries kept as stored), one per line.
std::string JoinedNotes(const std::vector<std::string>& notes);

// What `tarnwell-cli config FILE` does with a file, told by its first bytes.
struct ConfigConversion {
    bool toText = false;        // the file was binarized; text is the result
    std::string bytes;          // the other form
    // Where it goes when the user gave no --to: config.bin -> config.cpp and
    // config.cpp -> config.bin beside the file; nothing for standard output.
    std::optional<std::string> defaultTarget;
};
// Converts the file: binarized to text, or text (preprocessed from the
// file's own folder) to the binarized form.
ConfigConversion ConvertConfigFile(const std::string& path, BinarizedForm form);

}  // namespace tarnwell
