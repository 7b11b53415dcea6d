#pragma once
// The patch's differential check, shared by commands_tests and the fuzz
// target: small archives with plain names (stored and compressed entries,
// with and without a header extension and a SHA-1 trailer) and folders of
// files, patched in one pass and by the folder road that the one-pass patch
// replaced (the engine's unpack, a copy of the files over its output, the
// engine's pack). For such archives both must give the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell::test {

struct PatchCase {
    std::string archive;  // the archive's bytes
    // The chosen folder's files: path below it ('/' separators) and bytes.
    // At least one; a "$PBOPREFIX$" at the top gives the archive a prefix.
    std::vector<std::pair<std::string, std::string>> files;
};

// A case drawn from the bytes, each taken as one choice (zeros past their end).
PatchCase MakePatchCase(std::span<const std::uint8_t> choices);

// The archive that the folder road gives, made in work (an empty folder).
std::string PatchByFolderRoad(const PatchCase& patchCase, const std::string& work);
// The archive that PatchPbo gives, made in work (an empty folder).
std::string PatchInOnePass(const PatchCase& patchCase, const std::string& work);

// A readable account of a case, for a failure's message.
std::string Describe(const PatchCase& patchCase);

}  // namespace tarnwell::test
