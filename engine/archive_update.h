#pragma once
// Brings an archive up to date with files on disk in one pass: the new
// archive is written straight from the old archive's entries and the files,
// each byte moved once, through the packer's safe write (a temporary file
// that takes the archive's name only when it is complete, the old archive
// kept as ".bak" when asked). Nothing else is written beside the archive.
//
// A file replaces the entry whose stored name is its path below the folder
// ('\' separators), ASCII letter case aside, as the game and Windows see
// names; the entry keeps its stored spelling. Every other entry is kept,
// whatever its name. Entries of the same name are kept once, under the first
// one's spelling and with the last one's bytes, which is what unpacking on
// Windows leaves. The new archive lists its entries in the order in which
// the packer would walk a folder that held exactly these files.

#include "engine/file_io.h"
#include "engine/packer.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

class OperationDisplay;

// The archive being updated, open from the reading of its header to the
// commit, so that its bytes are those of the file whose header was read.
struct OldArchive {
    std::string path;
    File file;
    FileStamp stamp;                     // taken when it was opened
    PboHeader header;
    std::vector<std::uint64_t> offsets;  // where each entry's bytes begin in the file
    bool sha1Trailer = false;            // a SHA-1 trailer follows the data area
};

// Opens the archive and reads its header. Refuses, before anything is
// written, what the unpacker would refuse: an entry of an unknown packing
// method or of a negative data size (PboError), and entry data that run past
// the end of the file (IoError "Read beyond end of file ..." naming the entry
// and the archive).
OldArchive OpenOldArchive(const std::string& path);

// Where one entry of the new archive takes its bytes from.
struct UpdateSource {
    std::string name;                      // as stored in the new archive
    std::optional<std::size_t> oldEntry;  // this entry of the old archive (decoded when compressed)
    std::size_t file = 0;                  // or, without oldEntry, this one of UpdatePlan::files
};

struct UpdatePlan {
    std::vector<UpdateSource> sources;  // in the new archive's order
    std::vector<PackItem> files;
    // Entries of the old archive dropped because an earlier one has their name.
    std::size_t mergedDuplicates = 0;
};

// The new archive's entries for these files (as CollectPackEntries gives
// them). Two files whose names are the same, letter case aside, are refused
// with a PboError naming both.
UpdatePlan PlanUpdate(const PboHeader& header, std::vector<PackItem> files);

// The order of two entry names in a packer's walk of a folder that holds
// them: segment by segment in walk order (WalkOrderLess), a folder's files
// where the folder stands.
bool EntryOrderLess(std::string_view a, std::string_view b);

struct UpdateOptions {
    bool createBackups = true;
    std::vector<std::byte> headerExtension;  // written as it is; empty for none
    bool sha1Trailer = false;
};

// Writes the planned archive in old.path's place. Drives the display as the
// packer does ("Packing " and each entry's name, the bar over the bytes
// written, the status line hidden at the end) but sets no result line. A
// cancel (looked at before each entry and each block) or an error leaves the
// archive and its backup as they were. Before the commit, an archive that is
// no longer the file that was opened (another identity, size or modification
// time) is refused with a PboError and left as it is. Closes old.file.
PackOutcome WriteUpdatedArchive(OldArchive& old, const UpdatePlan& plan, OperationDisplay& display,
                                const UpdateOptions& options);

}  // namespace tarnwell
