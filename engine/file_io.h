#pragma once
// Files the engine reads and writes: an owning file handle, a buffered reader
// that can also read from memory, and a buffered writer. Every failure becomes
// an IoError with the platform text and the path.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwell {

class Sha1;

// Size of the buffers between the engine and the disk. The copy loops still
// count, report and check for cancel in 8,192-byte blocks.
inline constexpr std::size_t kIoBufferSize = 1 << 18;

// An open file of the system: a descriptor on POSIX, a handle on Windows.
#ifdef _WIN32
using FileHandle = void*;
inline FileHandle const kNoFileHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
using FileHandle = int;
inline constexpr FileHandle kNoFileHandle = -1;
#endif

// Where a BufferedReader takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes; 0 only at the end.
    virtual std::size_t ReadSome(std::byte* buffer, std::size_t size) = 0;
};

// Data at least this large is copied inside the kernel where it can
// (File::CopyRangeTo), in pieces of kDirectCopyChunk; smaller data is not
// worth the extra calls.
inline constexpr std::uint64_t kDirectCopyMin = 256 * 1024;
inline constexpr std::size_t kDirectCopyChunk = 1 << 20;

class File : public ByteSource {
public:
    enum class Mode { Read, CreateNew, Truncate };

    File() = default;
    File(const std::string& path, Mode mode, unsigned permissions = 0666);
    // Takes ownership of an open descriptor; errors name path.
    File(FileHandle fd, std::string path) noexcept : fd_(fd), path_(std::move(path)) {}
    ~File() override;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const noexcept { return fd_ != kNoFileHandle; }
    FileHandle Descriptor() const noexcept { return fd_; }
    const std::string& Path() const noexcept { return path_; }

    std::size_t ReadSome(std::byte* buffer, std::size_t size) override;
    // Reads until size bytes or the end; returns the count.
    std::size_t ReadFull(std::byte* buffer, std::size_t size);
    // Up to size bytes from the given offset, without moving the file's
    // position (safe from several threads); 0 only at the end.
    std::size_t ReadAt(std::uint64_t offset, std::byte* buffer, std::size_t size);
    // Moves the file's position forward.
    void SeekBy(std::uint64_t size);
    // Puts the file's position at an offset from its start.
    void SeekTo(std::uint64_t offset);
    void WriteAll(const std::byte* data, std::size_t size);
    // Copies up to size bytes from this file's position to out's position
    // without passing them through the program. Returns the count (0 at the
    // end), or nothing where the file systems cannot copy this way.
    std::optional<std::size_t> CopyRangeTo(File& out, std::size_t size);
    void SetPermissions(unsigned permissions);
    // Writes the file's data out to the disk (fdatasync; FlushFileBuffers on
    // Windows), so that a power cut cannot leave it empty or cut short.
    void SyncData();
    // The size of a regular file, or 0 for anything else or when unknown.
    std::int64_t RegularFileSize() const;
    // Closes and reports a failure of the close itself.
    void Close();

private:
    FileHandle fd_ = kNoFileHandle;
    std::string path_;
#ifdef _WIN32
    // Reads and seeks go through this position rather than the handle's, so
    // that ReadAt from another thread never moves it.
    std::uint64_t position_ = 0;
#endif
};

// Refuses (PboError naming the path) a path that exists as anything but a
// regular file: a folder, a symbolic link (to a file or not), a fifo... A
// missing path passes; one that cannot be looked at raises its IoError.
void RefuseUnlessRegularFileOrMissing(const std::string& path);
// Refuses (PboError naming the path) an archive to be read that is anything
// but a regular file, a link followed: a folder, a device (/dev/zero never
// ends), a fifo... before it is opened. A path that cannot be looked at
// passes: opening it reports why.
void RefuseUnlessArchiveFile(const std::string& path);

// A new file that takes a path's place only when it is complete. It is made
// in the path's folder as an unnamed file where the file system allows it
// (O_TMPFILE), so that a crash or a kill leaves nothing behind, and as a short
// hidden name (".tarnwell-XXXXXX") elsewhere; until Commit() the path and
// whatever stands there are left alone, and the destructor removes the
// temporary file. Every error names the path, never the temporary file.
class ReplacementFile {
public:
    enum class Temporary { Unnamed, Named };

    // Raises the IoError of the path's folder when it cannot be created there.
    explicit ReplacementFile(const std::string& path, Temporary preferred = Temporary::Unnamed);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    File& file() noexcept { return file_; }
    bool IsUnnamed() const noexcept { return unnamed_; }
    // The temporary file's name in the path's folder; empty while it has none.
    const std::string& TemporaryName() const noexcept { return tempName_; }

    // Closes the file and puts it at the path; at every moment the path
    // holds the old file or the new one. An existing file there becomes
    // backupPath (replacing an older backup) when backupPath is not empty,
    // and is removed otherwise; it has its backup name before the new file
    // takes its place, so that at every moment, a kill included, the old
    // file stands at the path or at backupPath. When a file is replaced,
    // the new file's data are written out to the disk before the old file
    // loses its name, and the folder after the renames. A backupPath that is not a regular file (or
    // missing) is refused as the path is. When a step fails, the path and the
    // backup are left (or put back) as they were, and the error is raised.
    void Commit(const std::string& backupPath);

private:
    void GiveName();
    void PutInPlace(const std::string& backupPath);

    std::string path_;
    std::string base_;  // the path's last segment
    File dir_;          // the path's folder
    File file_;
    bool unnamed_ = false;
    std::string tempName_;
};

// The steps of a commit on POSIX, where tests can make one fail.
enum class CommitStep {
    KeepMode,          // the new file takes the old one's mode (fchmod; before the writing)
    NameUnnamed,       // an unnamed new file gets a name (linkat AT_EMPTY_PATH; /proc/self/fd when refused)
    FlushNew,          // the new file's data go out to the disk (only when a file is replaced)
    LinkOld,           // the old file gets a second, temporary name...
    CopyOld,           // ...or, where the file system has no hard links, a temporary copy
    LinkOlderBackup,   // the older backup gets a second, temporary name...
    MoveOlderBackup,   // ...or, without hard links, is moved to one
    BackupInPlace,     // the old file's second name replaces the backup
    Exchange,          // then the new file and the old one exchange names...
    NewInPlace,        // ...or, where names cannot be exchanged, the new file takes the path's name
};

// For tests: before each step of a commit, the hook gives the error code for
// the step to fail with (the system's code, as the call would give it), or 0
// to let it run. An empty hook (the default) lets every step run.
void SetCommitStepHook(std::function<int(CommitStep)> hook);
// The hook's answer for a step; 0 without a hook.
int CommitStepFault(CommitStep step);

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::byte> data) : data_(data) {}
    std::size_t ReadSome(std::byte* buffer, std::size_t size) override;

private:
    std::span<const std::byte> data_;
    std::size_t offset_ = 0;
};

class BufferedReader {
public:
    explicit BufferedReader(ByteSource& source, std::string path = {}, std::size_t bufferSize = kIoBufferSize);

    // One byte; false at the end.
    bool ReadByte(std::uint8_t& byte);
    // Exactly size bytes, or IoError "Read beyond end of file".
    void ReadExact(std::byte* buffer, std::size_t size);
    std::uint32_t ReadUInt32LE();
    // The buffered bytes that follow, at most maxSize of them, refilling the
    // buffer when it is empty. Empty only at the end. Consume() moves past them.
    std::span<const std::byte> Peek(std::size_t maxSize);
    void Consume(std::size_t size) { position_ += size; offset_ += size; }
    // True when every byte read from the source has been consumed, so the
    // source's own position is the reader's.
    bool BufferDrained() const noexcept { return position_ == end_; }
    ByteSource& Source() noexcept { return source_; }
    // Records bytes that were taken from the source directly.
    void SkipDirect(std::size_t size) { offset_ += size; }
    // Moves past size bytes without handing them out: seeks where the source
    // is a file, reads and drops them otherwise. Past the end it goes no
    // further than the end.
    void Skip(std::uint64_t size);
    // Bytes consumed from the start of the source.
    std::uint64_t Offset() const noexcept { return offset_; }
    const std::string& Path() const noexcept { return path_; }
    // Feeds every byte consumed from now on to digest as well (not owned;
    // nullptr stops), Skip() included, which then reads rather than seeks.
    // Bytes taken directly (SkipDirect) are not seen. The bytes consumed
    // so far reach the old digest before the change.
    void HashInto(Sha1* digest);

private:
    bool Fill();
    void HashConsumed();

    ByteSource& source_;
    std::string path_;
    std::vector<std::byte> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool atEnd_ = false;
    std::int64_t fileSize_ = -1;  // of a file source, read when first needed
    Sha1* digest_ = nullptr;
    std::size_t hashed_ = 0;  // bytes of the buffer before this one reached digest_
};

class BufferedWriter {
public:
    explicit BufferedWriter(File& file, std::size_t bufferSize = kIoBufferSize);

    // Feeds every byte written from now on to digest as well (not owned).
    void HashInto(Sha1* digest) { digest_ = digest; }

    // Free room at the end of the buffer (at least minSize bytes, flushing
    // first when needed); fill it and Commit() what was filled.
    std::span<std::byte> Space(std::size_t minSize);
    void Commit(std::size_t size) { used_ += size; }
    void Write(const std::byte* data, std::size_t size);
    void Flush();

private:
    File& file_;
    std::vector<std::byte> buffer_;
    std::size_t used_ = 0;
    Sha1* digest_ = nullptr;
};

}  // namespace tarnwell
