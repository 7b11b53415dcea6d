#pragma once
// The patch tab's commands without the window: listing the folder of new or
// changed files, the refusals of "Patch pbo", and the patch itself (unpack
// the archive into a work folder, copy the chosen files over it, pack it back
// into the archive, remove the work folder). Standard C++ only; the window
// and the command line each supply a PatchHost and an OperationDisplay.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

class OperationDisplay;

// What the patch asks of whoever runs it: the window answers with its dialogs
// and its shell copy, the command line with standard error.
class PatchHost {
public:
    virtual ~PatchHost() = default;
    // The error box (error icon, caption "Error"): "Directory doesn't exist: ...".
    virtual void ErrorBox(const std::string& text) = 0;
    // Copies one file, replacing an existing target without a question. On
    // failure it tells the user itself and returns false; never throws.
    virtual bool CopyFile(const std::string& source, const std::string& target) = 0;
};

// What "Select folder" lists (ListBox1's lines, Label14's and Label15's numbers).
struct PatchListing {
    std::string PatchSourceFolder;
    std::vector<std::string> lines;    // paths relative to PatchSourceFolder, in walk order
    std::int32_t ListedFileCount = 0;
    std::int32_t ListedTotalSize = 0;  // low 32 bits of each size, summed with wrap-around
};

// True for a folder the commands refuse as a drive root ("/" here, "C:\" on
// Windows): the chosen folder ends in a separator.
bool IsRootFolder(const std::string& chosenFolder);

// Lists every file below folder into listing (appends), computing each line
// relative to listing.PatchSourceFolder, which the caller sets first (to
// folder). Sub-folders' files stand where the sub-folder is met; links to
// folders are not followed. processMessages (may be empty) runs after each
// file. A file its owner may not write is made owner-writable (never through
// a link). A folder that cannot be listed adds nothing.
void ListFolderFiles(const std::string& folder, PatchListing& listing, const std::function<void()>& processMessages);

// "Nothing to patch!" / "You must select file for patching!", or nothing when
// the patch may run. chosenArchiveText is what Edit2 shows.
std::optional<std::string> PatchRefusal(std::size_t listedLineCount, const std::string& chosenArchiveText);

struct PatchOptions {
    bool createBackups = true;
};

enum class PatchResult { Patched, Canceled };

// The work folder's name for an archive: a hidden folder beside it,
// ".NAME.tarnwell-patch-" and six characters that mkdtemp picks. Exposed for
// tests and messages; PatchPbo makes the folder itself.
std::string WorkFolderPatternOf(const std::string& archivePath);

// The copy phase: copies every file below sourceFolder into workFolder at the
// same relative path, through host.CopyFile. Progress counts files (the
// caller sets the range), status "Copying " and the file. Looks at CancelFlag
// before each file. Never descends into workFolder and never copies
// archivePath, its ".bak", a temporary file of the run or a property file
// at sourceFolder's root ("$PBOPREFIX$", "pbo.json"...). Throws
// TarnwellError "Cannot create " and the folder when a target folder cannot
// be made.
void CopyPatchFiles(const std::string& sourceFolder, const std::string& workFolder, const std::string& archivePath,
                    OperationDisplay& display, PatchHost& host);

// The whole patch: unpack into a new hidden work folder beside the archive,
// copy sourceFolder's files over it, pack it back into the archive (keeping
// its header extension and SHA-1 trailer), remove the work folder. When
// sourceFolder has property files at its root, the properties they give
// (ReadFolderProperties) replace the archive's header extension; property
// files it cannot read, or that give what cannot be stored, are refused
// with a PboError before anything is made.
// listedLineCount is the copy phase's progress range. Drives the patch tab's
// operation display and ends with "Pbo successfully patched" or "Patching
// canceled" on its result line. A cancel, an archive without entries ("Directory
// doesn't exist: " in host.ErrorBox) and an unpack stopped by "Can't create "
// return Canceled with the archive and its backup untouched. Errors (IoError,
// PboError, the copy phase's "Cannot create ") propagate as exceptions after
// the work folder has been removed; the archive is then untouched too.
PatchResult PatchPbo(const std::string& archivePath, const std::string& sourceFolder, std::size_t listedLineCount,
                     OperationDisplay& display, PatchHost& host, const PatchOptions& options);

}  // namespace tarnwell
