#pragma once
// Packs a folder with all its sub-folders into one archive. PackFolder serves
// the Pack/Unpack tab and drives the operation display it is given; the
// patch (engine/archive_update.h) uses its scan and its copy of a file.
//
// Everything the run refuses (a target or backup that is not a regular file,
// a name or size that cannot be stored, a file or folder that cannot be read)
// is refused before anything is written or changed. The new archive is
// written to an unnamed temporary file in the target's folder and takes the
// target's name only when it is complete; only then is the old archive kept
// as its ".bak". An error or a cancel leaves the old archive and the old
// backup exactly as they were, and no temporary file behind.

#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {

class OperationDisplay;
struct PackScan;

struct PackOptions {
    bool createBackups = true;
    // Written before the entry records exactly as given (a header extension as
    // ReadPboHeader keeps it, from its first record to the empty text that
    // ends it); empty for none.
    std::vector<std::byte> headerExtension;
    // When the archive ends with a zero byte and the SHA-1 of everything
    // before it (WritesSha1Trailer, on the header extension written).
    Sha1Trailer sha1Trailer = Sha1Trailer::IfPrefixed;
    // Reads the packed folder's property files (ReadFolderProperties): when
    // it has any, the properties they give replace headerExtension. Property
    // files at the folder's root are never stored as entries while this is
    // set.
    bool folderProperties = true;
    // Set over the folder's properties, each in turn (SetProperty); when any
    // is given, the properties replace headerExtension.
    std::vector<PboProperty> propertyOverrides;
    // Changes the scanned entries before anything is written (a text config
    // stored binarized, say): it may rename an entry and give it bytes of
    // its own (PackItem::bytes). It is handed the properties of the header
    // to be written. What it throws stops the pack with the old archive as
    // it was.
    std::function<void(PackScan& scan, const std::vector<PboProperty>& properties)> transformEntries;
};

// Options for a pack that keeps no backup and writes a plain archive, or one
// with the properties that the folder gives (and then the trailer where they
// hold a prefix).
inline PackOptions NoBackups()
{
    PackOptions options;
    options.createBackups = false;
    return options;
}

struct PackOutcome {
    bool cancelled = false;  // the target was left as it was
    std::uint64_t filesPacked = 0;
    std::uint64_t bytesWritten = 0;
};

// One file found by the scan.
struct PackItem {
    TPboEntry entry;         // name relative to the packed folder, '\' separators
    std::string sourcePath;  // full path of the file
    std::uint64_t size = 0;  // size when scanned
    unsigned permissions = 0;  // FolderItem::permissions when scanned
    bool isLink = false;       // reached through a symbolic link
    FileIdentity identity;
    // The entry's bytes when they are not the file's own but were made from
    // it (size is then theirs).
    std::shared_ptr<const std::string> bytes;
};

// State of one folder scan.
struct PackScan {
    std::string PackBaseFolder;
    std::vector<PackItem> PackEntries;
    std::vector<FileIdentity> excluded;  // files the scan passes over
    OperationDisplay* display = nullptr;             // processes messages after each file
    // The base folder's items as listed already (ReadFolderProperties), or
    // nothing: then the scan lists it. Used once, by the base folder's scan.
    const std::vector<FolderItem>* listedRoot = nullptr;
};

// Appends every file below folder to scan.PackEntries, in walk order, each
// sub-folder's files where the sub-folder stands. It changes nothing on
// disk. A file or folder that cannot be read raises an IoError naming it
// ("File access denied"), except the packed folder itself when it does not
// exist.
void CollectPackEntries(const std::string& folder, PackScan& scan);

// The backup of an archive: its full path followed by ".bak".
std::string BackupPathOf(const std::string& target);

// Refuses (PboError naming it) a target, or the backup it would become, that
// exists as anything but a regular file: a folder, a symbolic link (to a file
// or not), a fifo... A pack (and a patch, before it unpacks) checks this
// first; the commit checks it again.
void CheckTargetReplaceable(const std::string& target, bool createBackups);

// Refuses, with a PboError naming the file, what the scan found but an
// archive cannot store: a name with a backslash or longer than 255 bytes, a
// file of 2 GiB or more. Checked before anything is written.
void CheckStorable(const PackScan& scan);

// The archive being written and its backup are not taken into it, should the
// folder hold them.
void ExcludeTargetAndBackup(PackScan& scan, const std::string& target);

// What runs of this program left beside the target leaves the scan's
// entries, should the folder hold it: the temporary file of a commit or the
// hidden folder of an unpack that was killed (".tarnwell-XXXXXX", and
// "NAME.pbo.tarnwell-PID-N.tmp" of earlier versions) and the work folder of
// earlier versions' patches (".NAME.tarnwell-patch-XXXXXX"), each only where
// it lies in the target's own folder. Call after CollectPackEntries.
void ExcludeRunLeftovers(PackScan& scan, const std::string& target);

// The attribute rule of Windows: a source file's attributes become archive
// alone, only where the file itself lies inside the packed folder (never
// through a link) and is still the file the scan found. Nothing on POSIX.
void MakeSourcesWritable(const std::vector<PackItem>& items);

class BufferedWriter;
class BlockMeter;
class Sha1;

// Copies one scanned file into the archive being written: blocks of up to
// 8,192 bytes until a read delivers nothing, looking at the cancel flag
// before each block. A file whose size is no longer the scanned one is
// refused with a PboError ("File changed while it was being packed: ").
// Returns false when cancelled.
bool CopySource(const PackItem& item, BufferedWriter& writer, BlockMeter& meter);

// Ends an archive whose bytes writer has been hashing into digest: a zero
// byte, then the SHA-1 of all that came before it.
void WriteSha1Trailer(BufferedWriter& writer, Sha1& digest);

PackOutcome PackFolder(const std::string& folder, const std::string& target, OperationDisplay& display,
                       const PackOptions& options);

}  // namespace tarnwell
