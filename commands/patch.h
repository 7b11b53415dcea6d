#pragma once
// The patch tab's commands without the window: listing the folder of new or
// changed files, the refusals of "Patch pbo", and the patch itself, which
// writes the archive anew in one pass from its own entries and the chosen
// files. Standard C++ only; the window and the command line each supply a
// PatchHost and an OperationDisplay.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

class OperationDisplay;

// What the patch asks of whoever runs it: the window answers with its error
// box, the command line with standard error.
class PatchHost {
public:
    virtual ~PatchHost() = default;
    // The error box (error icon, caption "Error"): "Nothing to patch!".
    virtual void ErrorBox(const std::string& text) = 0;
};

// What "Select folder" lists (ListBox1's lines, Label14's and Label15's numbers).
struct PatchListing {
    std::string PatchSourceFolder;
    std::vector<std::string> lines;    // paths relative to PatchSourceFolder, in walk order
    std::int32_t ListedFileCount = 0;
    std::uint64_t ListedTotalSize = 0;  // the files' sizes, in bytes
    // The first folder below that could not be listed (or searched), with
    // its error number; empty and 0 when every folder was read.
    std::string UnreadablePath;
    int UnreadableError = 0;
};

// True for a folder the commands refuse as a drive root ("/" here, "C:\" on
// Windows): the chosen folder ends in a separator.
bool IsRootFolder(const std::string& chosenFolder);

// Lists every file below folder into listing (appends), computing each line
// relative to listing.PatchSourceFolder, which the caller sets first (to
// folder). Sub-folders' files stand where the sub-folder is met; links to
// folders are not followed. processMessages (may be empty) runs after each
// file. A file its owner may not write is made owner-writable (never through
// a link). A folder that cannot be listed or searched adds nothing, and the
// first such folder is noted in listing.
void ListFolderFiles(const std::string& folder, PatchListing& listing, const std::function<void()>& processMessages);

// "Nothing to patch!" / "You must select file for patching!", or nothing when
// the patch may run. chosenArchiveText is what Edit2 shows.
std::optional<std::string> PatchRefusal(std::size_t listedLineCount, const std::string& chosenArchiveText);

struct PatchOptions {
    bool createBackups = true;
};

enum class PatchResult {
    Patched,
    Canceled,
    NothingToPatch,  // no chosen file applies: the archive was not rewritten
};

struct PatchOutcome {
    PatchResult result = PatchResult::Canceled;
    // Entries of the archive merged into an earlier one of the same name.
    std::size_t mergedDuplicates = 0;
};

// What the window's message box and the command line say after a patch that
// merged entries of the same name.
std::string MergedDuplicatesText(std::size_t count);

// The whole patch, in one pass: reads the archive's header ("Initialization..."),
// lists sourceFolder ("Preparing..."), and writes the archive anew through the
// packer's safe write ("Packing " and each entry's name), keeping its ".bak"
// when options.createBackups. A file below sourceFolder replaces the entry of
// its name (its path with '\' separators, ASCII letter case aside), which
// keeps its stored spelling, or is added; every other entry is kept, entries
// of the same name once (the first spelling, the last bytes); compressed
// entries come back stored; the entries stand in the packer's walk order.
// Never taken from sourceFolder: the archive, its ".bak", temporary files of
// the packer and work folders of earlier versions beside the archive, and
// the property files at its root, which give the archive new properties
// (ReadFolderProperties) in place of its own header extension. A SHA-1
// trailer is written when the archive had one or when the result has a
// prefix.
// Ends with "Pbo successfully patched" or "Patching canceled" on the result
// line. When no chosen file applies (and no property file gives new
// properties), "Nothing to patch!" goes to host.ErrorBox and nothing is
// written. A cancel, an error (IoError,
// PboError: a file that cannot be read or changes size while it is read, an
// archive that another program changed meanwhile...) leave the archive and
// its backup exactly as they were.
PatchOutcome PatchPbo(const std::string& archivePath, const std::string& sourceFolder, OperationDisplay& display,
                      PatchHost& host, const PatchOptions& options);

}  // namespace tarnwell
