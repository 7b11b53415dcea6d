#pragma once
// The properties that the later games' add-ons carry in their header
// extension ("prefix" above all), as a packed folder gives them.
//
// A folder gives its properties in files at its root, none of which is
// stored as an entry: a "pbo.json" whose "headers" list holds them all, in
// order ({"headers":[{"name":"prefix","value":"x\\y"}]}; its other keys are
// another tool's own and are passed over), or else a prefix file -
// "$PBOPREFIX$", "$PBOPREFIX$.txt" or "pboprefix.txt" - whose first line,
// bare or as "prefix=...", gives the prefix. Names are matched in any letter
// case. Texts are kept as the bytes they are, in any code page.

#include "engine/folder_walk.h"
#include "engine/pbo_format.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

inline constexpr char kPboJsonName[] = "pbo.json";
inline constexpr char kPrefixFileName[] = "$PBOPREFIX$";

// Property files larger than this are refused: real ones hold a few lines.
inline constexpr std::size_t kMaxPropertyFileSize = 1024 * 1024;

// When a pack ends the archive with the SHA-1 trailer.
enum class Sha1Trailer {
    IfPrefixed,  // when the header has a prefix: the later games refuse such an archive without it
    Always,
    Never,
};

// True when a property of this key is the prefix: "prefix" in any letter case.
bool IsPrefixKey(std::string_view key);

// The archive's prefix: the first property whose key IsPrefixKey, or nothing.
// Every caller that asks what the prefix is asks here.
template <typename Properties>
const PboProperty* FindPrefix(const Properties& properties)
{
    for (const PboProperty& p : properties)
        if (IsPrefixKey(p.key))
            return &p;
    return nullptr;
}

// True when an archive with this header extension (as BuildHeaderExtension
// makes it or ReadPboHeader keeps it; empty for none) gets the SHA-1 trailer
// under rule. The pack and the patch decide by it, and the check expects the
// trailer exactly where IfPrefixed writes it.
bool WritesSha1Trailer(Sha1Trailer rule, std::span<const std::byte> headerExtension);

struct FolderProperties {
    bool found = false;                  // a property file gives the properties (possibly none)
    std::vector<PboProperty> properties;  // in order
    std::vector<std::string> fileNames;   // every property file at the root, as named there
    // The root's listing, when it could be listed: a scan that follows can
    // take it rather than list the root again (PackScan::listedRoot).
    std::optional<std::vector<FolderItem>> rootItems;
};

// The properties of the folder's root. A folder that does not exist or
// cannot be listed gives none (the pack's scan reports it). A pbo.json that
// is not the JSON described, prefix files that disagree, or properties that
// cannot be stored are refused with a PboError naming the file.
FolderProperties ReadFolderProperties(const std::string& folder);

// True when a file of this name at a folder's root is a property file.
bool IsPropertyFileName(std::string_view name);

// Sets key to value: the first property of that key takes the value where it
// stands, or the property is appended.
void SetProperty(std::vector<PboProperty>& properties, const std::string& key, const std::string& value);

// Refuses properties that cannot be stored or that the games cannot use,
// with a PboError that names where they come from: an empty key, a zero
// byte, a prefix that begins with '\' or holds '/', an extension longer than
// kMaxHeaderExtensionSize.
void CheckProperties(const std::vector<PboProperty>& properties, const std::string& source);

// The header extension that holds these properties: a "Vers" record, the
// keys and values, an empty text. Empty for no properties.
std::vector<std::byte> BuildHeaderExtension(const std::vector<PboProperty>& properties);

// The prefix file's text for a prefix, and the pbo.json text for all the
// properties, as ReadFolderProperties reads them back.
std::string PrefixFileText(const std::string& prefix);
std::string PboJsonText(const std::vector<PboProperty>& properties);

// The property files that give these properties back exactly when their
// folder is packed: a prefix file for the "prefix" property when its text
// carries the value as it is (for the other tools that read only that file),
// and a pbo.json with them all whenever the prefix file alone would not give
// them back: other properties, a key spelled otherwise, or a value that the
// prefix file would trim, cut or lose. Nothing for no properties.
struct PropertyFileTexts {
    std::optional<std::string> prefixFile;  // for kPrefixFileName
    std::optional<std::string> pboJson;     // for kPboJsonName
};
PropertyFileTexts PropertyFilesFor(const std::vector<PboProperty>& properties);

// Reads a pbo.json's text; source names it in errors.
std::vector<PboProperty> ParsePboJson(std::string_view text, const std::string& source);
// Reads a prefix file's text: the prefix, or empty text when it holds none.
std::string ParsePrefixFile(std::string_view text);

}  // namespace tarnwell
