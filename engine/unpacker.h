#pragma once
// Unpacks an archive into the folder beside it that bears its name without
// ".pbo". UnpackPbo serves the Pack/Unpack tab; it drives the operation
// display it is given.
//
// Entries stored as they are and LZSS-compressed ("Cprs") entries are
// written out; an archive with an entry of any other packing method is
// refused with a PboError before anything is written. A compressed entry
// whose checksum disagrees ends the run with a PboError once its file is
// written. An entry whose bytes run past the archive's end ends the run
// with "Read beyond end of file" naming the entry and the archive, once the
// entries before it are written. Of several entries of one name only the
// last is written: the file that writing them all in turn would leave.
//
// UnpackPbo and UnpackPboInto replace the output folder: they write into a
// new hidden folder beside it, which takes its place once the run has
// finished. A cancel leaves the old folder as it was; so do an error and a
// "Can't create " stop, unless the old folder held nothing: then what was
// written so far takes its place. An archive that lies inside the folder
// it would replace (through a link, say) is refused with a PboError before
// anything is written or deleted.
//
// Entries whose names give no file inside the output folder (a ".." too
// many, a rooted name, a name with an empty, "." or ".." folder, on Windows a name the
// system cannot hold) are passed over; the outcome counts them and keeps the
// first few names, for the caller to tell.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

class EntryConverter;
class OperationDisplay;

struct UnpackOutcome {
    bool cancelled = false;        // the output folder is as it was
    bool stoppedEarly = false;     // a folder could not be created ("Can't create ")
    std::uint64_t filesUnpacked = 0;
    std::uint64_t bytesWritten = 0;  // unpacked bytes, compressed entries at their unpacked size
    // What a repack needs to give the archive back its own form: the header
    // extension's bytes (empty when it had none) and whether a SHA-1 trailer
    // followed the data area (known only when every entry was read).
    std::vector<std::byte> headerExtension;
    bool sha1Trailer = false;
    // Entries passed over: how many, and the names of the first
    // kPassedOverNamesKept of them, in header order.
    std::uint64_t passedOverCount = 0;
    std::vector<std::string> passedOverNames;
    // Entries that the converter was to convert and that were written as
    // stored, each with the reason, for the user.
    std::vector<std::string> notes;
};

inline constexpr std::size_t kPassedOverNamesKept = 10;

// What a caller tells of the entries an unpack passed over (empty text when
// there were none): each name kept, and a count of the others.
std::string PassedOverText(const UnpackOutcome& outcome);

// With a converter, the entries it takes are written in their other form,
// under the path it gives them (see engine/entry_converter.h).
UnpackOutcome UnpackPbo(const std::string& archivePath, OperationDisplay& display,
                        const EntryConverter* converter = nullptr);
// Unpacks as UnpackPbo does, into outputFolder instead of the folder beside
// the archive, with the entries below the folder below inside it (a path in
// the platform's form, empty for outputFolder itself). outputFolder is
// replaced as a whole.
// ownFiles are files of the run's own (the properties' files), written at
// their paths below outputFolder once every entry is written and before the
// old folder is touched: when one cannot be written, the old folder stays.
struct OwnFile {
    std::string relativePath;  // below outputFolder, in the platform's form
    std::string bytes;
};
UnpackOutcome UnpackPboInto(const std::string& archivePath, const std::string& outputFolder,
                            OperationDisplay& display, const std::string& below = {},
                            const std::vector<OwnFile>& ownFiles = {}, const EntryConverter* converter = nullptr);

}  // namespace tarnwell
