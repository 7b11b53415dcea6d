#pragma once
// Folders and files of an unpacking run's output. Creating many small files
// costs the file system more than copying their bytes, so OutputPreparer
// makes the entries' folders and creates their files on a thread of its own,
// a few entries ahead of the copy, in entry order; small stored entries it
// writes out whole, reading their bytes at their place in the archive, while
// the run copies the large ones. What it made for entries that the run never
// reached is removed again, so the output is what making the files one by
// one would have left.

#include "engine/file_io.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell {

class OperationDisplay;

// The output folder of a run that replaces it. The run writes into a new
// hidden folder beside the output folder, which takes the output folder's
// place only when the run has finished: a cancel, an error or a crash leave
// the old folder as it was. A file or a link in the output folder's place
// is replaced the same way (a link is removed, never followed).
class OutputFolder {
public:
    // below: a folder inside the output folder that the run writes into
    // (empty for the output folder itself); the folders above it are made.
    OutputFolder(std::string outputFolder, std::string below, OperationDisplay& display);
    // A run that ended without a word is taken as abandoned (see Abandon).
    ~OutputFolder() { Abandon(); }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Where the run writes its entries.
    const std::string& WriteRoot() const { return writeRoot_; }
    // A path below WriteRoot as the user knows it, below the output folder;
    // any other path as it is.
    std::string Shown(const std::string& path) const;

    // Writes a file of the run's own (the properties' files) at a path
    // below WriteRoot, before Finish: its failure leaves the old folder as it is.
    void WriteFile(const std::string& relativePath, const std::string& bytes);

    // The run has finished: the new folder takes the output folder's place
    // and the old folder is removed (the window processes messages
    // meanwhile). A new folder that holds nothing makes none: the old one
    // is removed all the same. When the old folder replaced nothing empty,
    // the new files are written out to the disk before it is deleted.
    // What cannot be deleted of the old folder is named in a PboError, with
    // the hidden folder that holds it.
    void Finish();
    // The run was cancelled: what it wrote is removed.
    void Discard();
    // The run stopped early or ended in an error: what it wrote takes the
    // output folder's place only when the old folder holds nothing (and may
    // be listed); otherwise it is removed and the old folder stays. Never
    // throws. True when the output folder now holds what the run wrote.
    bool Abandon() noexcept;

private:
    void RemoveNew();
    void RemoveOld(const std::string& path);

    std::string outputFolder_;
    std::string shownRoot_;
    std::string staging_;  // the hidden folder; empty when the run writes into the output folder
    std::string writeRoot_;
    OperationDisplay& display_;
    bool settled_ = false;
    // A file or a link stood at the output folder's path when the run began
    // (the caller chose to replace it); one that appears there during the
    // run is someone else's, and is never replaced.
    bool nonFolderAtStart_ = false;
};

// Stored entries smaller than this are written by OutputPreparer's thread;
// larger ones are copied inside the kernel by the run itself.
inline constexpr std::uint64_t kSmallEntryLimit = kDirectCopyMin;

// The folder part of a path below the output folder ("data/sub" of
// "data/sub/tank.p3d"), empty for a file at the top.
std::string FolderPart(const std::string& relativePath);

// Creates entry folders below the output folder. Every level must be a real
// folder: a file or a link in the way makes the creation fail.
class FolderMaker {
public:
    explicit FolderMaker(std::string outputFolder) : root_(std::move(outputFolder)) {}

    // Makes the folder and every missing folder above it, up to the output
    // folder; the ones it created are appended to created.
    bool Make(const std::string& relativeFolder, std::vector<std::string>& created);

private:
    bool Level(const std::string& path, std::vector<std::string>& created);

    std::string root_;
    bool rootMade_ = false;
    std::string last_;  // the last folder made whole, relative to root_
};

struct PreparedFile {
    enum class State {
        Ready,         // file created, empty and open
        Written,       // file created, written and closed: written holds its size
        Deferred,      // a file of that name exists already: open it in turn
        FolderFailed,  // its folder could not be made
        OpenFailed,    // the file could not be created: error holds why
        WriteFailed,   // the file was created but writing it failed: error holds why
    };
    State state = State::Deferred;
    File file;
    int error = 0;
    std::string errorPath;  // WriteFailed: the file the error concerns
    std::uint64_t written = 0;
    std::vector<std::string> createdFolders;
    std::string createdFile;  // the file's full path when it was created here
};

class OutputPreparer {
public:
    // Where a small entry's bytes stand in the archive.
    struct Bytes {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    // What to make for one entry: its path below the output folder, or
    // nothing for an entry that the run passes over; and where its bytes
    // stand when it is to be written out here from the archive, or nothing
    // when it is only to be created.
    struct Plan {
        std::optional<std::string> relativePath;
        std::optional<Bytes> bytes;
    };

    // Prepares entries 0 to count - 1, asking plan for each in turn, in
    // entry order, on the preparer's thread. Nothing is kept for an entry
    // once it is taken, so the memory used does not grow with the count.
    OutputPreparer(std::string outputFolder, std::size_t count, File& archive,
                   std::function<Plan(std::size_t)> plan);
    ~OutputPreparer() { Finish(); }
    OutputPreparer(const OutputPreparer&) = delete;
    OutputPreparer& operator=(const OutputPreparer&) = delete;

    // Entry index's file, once it is ready. Indices are taken in increasing
    // order, each at most once.
    PreparedFile Take(std::size_t index);

    // Stops the thread and removes what it made for entries not taken. After
    // it the archive is no longer read here.
    void Finish();

private:
    void Work();
    void Prepare(PreparedFile& p, std::size_t index);
    void Write(PreparedFile& p, const Bytes& bytes, const std::string& path);

    // Files kept open ahead of the copy, at most.
    static constexpr std::size_t kAhead = 64;

    std::string outputFolder_;
    std::size_t count_;
    File& archive_;
    std::function<Plan(std::size_t)> plan_;
    std::vector<std::byte> buffer_;
    // Entry i is prepared in slot i % kAhead: the worker stays fewer than
    // kAhead entries ahead of the last one taken.
    std::array<PreparedFile, kAhead> prepared_;
    FolderMaker folders_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t preparedCount_ = 0;  // entries [0, preparedCount_) are prepared
    std::size_t taken_ = 0;          // entries below this will not be taken any more
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace tarnwell
