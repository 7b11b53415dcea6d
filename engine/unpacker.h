#pragma once
// Unpacks an archive into the folder beside it that bears its name without
// ".pbo". UnpackPbo serves the Pack/Unpack tab; it drives the operation
// display it is given.
//
// Entries stored as they are and LZSS-compressed ("Cprs") entries are
// written out; an archive with an entry of any other packing method is
// refused with a PboError before anything is written. A compressed entry
// whose checksum disagrees ends the run with a PboError once its file is
// written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

class OperationDisplay;

struct UnpackOutcome {
    bool cancelled = false;        // the output folder has been removed
    bool stoppedEarly = false;     // a folder could not be created ("Can't create ")
    std::uint64_t filesUnpacked = 0;
    std::uint64_t bytesWritten = 0;  // unpacked bytes, compressed entries at their unpacked size
    // What a repack needs to give the archive back its own form: the header
    // extension's bytes (empty when it had none) and whether a SHA-1 trailer
    // followed the data area (known only when every entry was read).
    std::vector<std::byte> headerExtension;
    bool sha1Trailer = false;
};

UnpackOutcome UnpackPbo(const std::string& archivePath, OperationDisplay& display);
// Unpacks as UnpackPbo does, into outputFolder instead of the folder beside
// the archive (any folder there is removed first).
UnpackOutcome UnpackPboInto(const std::string& archivePath, const std::string& outputFolder,
                            OperationDisplay& display);

}  // namespace tarnwell
