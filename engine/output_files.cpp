#include "engine/output_files.h"

#include "engine/errors.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/path_helpers.h"
#include "engine/platform.h"

#include <algorithm>

namespace tarnwell {
std::string FolderPart(const std::string& relativePath)
{
    std::size_t slash = relativePath.rfind(kPathSeparator);
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

namespace {

// The names of the hidden folders that runs leave beside path's folder
// (".tarnwell-" and six characters), in path's form.
std::vector<std::string> LeftoverFoldersBeside(const std::string& path)
{
    const std::string parent = ParentFolderOf(path);
    std::vector<FolderItem> items;
    if (!ListFolder(parent.empty() ? std::string(".") : parent, items))
        return {};
    std::vector<std::string> found;
    for (const FolderItem& item : items) {
        if (item.kind == ItemKind::Folder && !item.isLink && IsRunLeftoverName(item.name))
            found.push_back(parent + item.name);
    }
    return found;
}

// Removes what stands at path, never following a link: a folder with all
// it holds, a file or a link itself. False when anything of it is left.
bool DeleteWhatStands(const std::string& path, MessageSink& messages)
{
    if (IsRealFolder(path))
        return DeleteFolderTree(path, messages);
    if (DeleteFileAt(path) != 0)
        RemoveEmptyFolder(path);  // a link to a folder, on Windows
    return !PathExists(path);
}

}  // namespace

OutputFolder::OutputFolder(std::string outputFolder, std::string below, OperationDisplay& display)
    : outputFolder_(std::move(outputFolder)), display_(display)
{
    shownRoot_ = below.empty() ? outputFolder_ : JoinPath(outputFolder_, below);
    const bool oldThere = PathExists(outputFolder_);
    nonFolderAtStart_ = oldThere && !IsRealFolder(outputFolder_);
    if (!oldThere) {
        // Where folders cannot exchange names, a run killed between its two
        // renames leaves the old folder under a hidden name, and none at the
        // output folder's: the user is led to it.
        for (const std::string& left : LeftoverFoldersBeside(outputFolder_))
            display_.ShowMessage("A run that was stopped left a hidden folder beside " + outputFolder_ +
                                 " (it may hold the folder's old files): " + left);
    }
    const std::optional<std::string> made = MakeHiddenFolderBeside(outputFolder_);
    const int error = LastErrorCode();
    // Without a folder beside it, what stands there could only be removed
    // first: it is refused instead. Where nothing stands, the run writes in
    // place and reports the folder it cannot make.
    if (!made) {
        if (oldThere)
            ThrowIoError(error, outputFolder_);
        writeRoot_ = shownRoot_;
        return;
    }
    staging_ = *made;
    writeRoot_ = below.empty() ? staging_ : JoinPath(staging_, below);
    for (std::size_t at = below.find(kPathSeparator); at != std::string::npos;
         at = below.find(kPathSeparator, at + 1)) {
        const std::string level = JoinPath(staging_, below.substr(0, at));
        if (!MakeOneFolder(level)) {
            const int levelError = LastErrorCode();
            RemoveNew();
            ThrowIoError(levelError, Shown(level));
        }
    }
}

std::string OutputFolder::Shown(const std::string& path) const
{
    if (staging_.empty() || path.compare(0, staging_.size(), staging_) != 0 ||
        (path.size() > staging_.size() && path[staging_.size()] != kPathSeparator))
        return path;
    return outputFolder_ + path.substr(staging_.size());
}

void OutputFolder::WriteFile(const std::string& relativePath, const std::string& bytes)
{
    const std::string root = staging_.empty() ? outputFolder_ : staging_;
    std::vector<std::string> made;
    if (!FolderMaker(root).Make(FolderPart(relativePath), made))
        ThrowLastIoError(JoinPath(root, FolderPart(relativePath)));
    const std::string path = JoinPath(root, relativePath);
    File file(path, File::Mode::CreateNew);
    file.WriteAll(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    file.Close();
}

void OutputFolder::Finish()
{
    settled_ = true;
    if (staging_.empty())
        return;
    if (FolderHoldsNothing(staging_)) {
        RemoveEmptyFolder(staging_);
        if (PathExists(outputFolder_))
            RemoveOld(outputFolder_);
        return;
    }
    if (!nonFolderAtStart_ && PathExists(outputFolder_) && !IsRealFolder(outputFolder_)) {
        RemoveNew();
        throw PboError("A file or a link took the output folder's place during the run, and is left as it is: " +
                       outputFolder_);
    }
    std::optional<std::string> old;
    try {
        // The new files are on the disk before the old folder (or file) is
        // deleted; an empty folder or nothing at all loses nothing.
        const bool replacesSomething = PathExists(outputFolder_) &&
                                       !(IsRealFolder(outputFolder_) && FolderHoldsNothing(outputFolder_));
        if (replacesSomething)
            SyncFileSystemOf(staging_);
        const InterruptsHeld held;
        old = PutFolderInPlace(staging_, outputFolder_);
    } catch (...) {
        RemoveNew();
        throw;
    }
    if (old)
        RemoveOld(*old);
}

void OutputFolder::RemoveOld(const std::string& path)
{
    if (!DeleteWhatStands(path, display_))
        throw PboError("The old folder could not be deleted entirely; what is left of it is in " + path);
}

void OutputFolder::Discard()
{
    settled_ = true;
    if (staging_.empty())
        DeleteFolderTree(outputFolder_, display_);
    else
        RemoveNew();
}

bool OutputFolder::Abandon() noexcept
{
    if (settled_)
        return false;
    settled_ = true;
    try {
        if (staging_.empty())  // what was written stays, as it always has
            return IsRealFolder(outputFolder_) && !FolderHoldsNothing(outputFolder_);
        const bool oldHoldsNothing =
            !PathExists(outputFolder_) || (IsRealFolder(outputFolder_) && FolderHoldsNothing(outputFolder_));
        if (!oldHoldsNothing) {
            RemoveNew();
            return false;
        }
        const bool wroteSomething = !FolderHoldsNothing(staging_);  // an empty new folder makes none
        Finish();
        return wroteSomething;
    } catch (...) {
        // Finish has removed the new folder; the old one is as it was.
        return false;
    }
}

void OutputFolder::RemoveNew()
{
    DeleteFolderTree(staging_, display_);
}

bool FolderMaker::Make(const std::string& relativeFolder, std::vector<std::string>& created)
{
    if (!rootMade_) {
        if (!Level(root_, created))
            return false;
        rootMade_ = true;
    }
    // The levels that this folder shares with the last one made are there:
    // entries come in order, mostly folder by folder. Any other level is
    // made, or found to be a real folder, again; so the memory held is one
    // path, however many folders an archive makes.
    std::size_t known = 0;
    const std::size_t common = std::min(last_.size(), relativeFolder.size());
    for (std::size_t i = 0; i <= common; ++i) {
        const bool endA = i == last_.size() || last_[i] == kPathSeparator;
        const bool endB = i == relativeFolder.size() || relativeFolder[i] == kPathSeparator;
        if (endA && endB)
            known = i;  // a whole level in both
        if (i == common || last_[i] != relativeFolder[i])
            break;
    }
    std::size_t pos = known == 0 ? 0 : known + 1;
    last_.clear();
    while (pos < relativeFolder.size()) {
        std::size_t end = relativeFolder.find(kPathSeparator, pos);
        if (end == std::string::npos)
            end = relativeFolder.size();
        if (!Level(JoinPath(root_, relativeFolder.substr(0, end)), created))
            return false;
        pos = end + 1;
    }
    last_ = relativeFolder;
    return true;
}

bool FolderMaker::Level(const std::string& path, std::vector<std::string>& created)
{
    if (MakeOneFolder(path)) {
        created.push_back(path);
        return true;
    }
    return IsAlreadyExistsError(LastErrorCode()) && IsRealFolder(path);
}

OutputPreparer::OutputPreparer(std::string outputFolder, std::size_t count, File& archive,
                               std::function<Plan(std::size_t)> plan)
    : outputFolder_(std::move(outputFolder)),
      count_(count),
      archive_(archive),
      plan_(std::move(plan)),
      folders_(outputFolder_)
{
    if (count_ > 0)
        worker_ = std::thread([this] { Work(); });
}

void OutputPreparer::Finish()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    // Undo, newest first, what was made for entries the run did not reach.
    for (std::size_t i = preparedCount_; i-- > taken_;) {
        PreparedFile& p = prepared_[i % kAhead];
        p.file = File();
        if (!p.createdFile.empty())
            DeleteFileAt(p.createdFile);
        for (auto it = p.createdFolders.rbegin(); it != p.createdFolders.rend(); ++it)
            RemoveEmptyFolder(*it);
    }
    preparedCount_ = std::min(preparedCount_, taken_);
}

PreparedFile OutputPreparer::Take(std::size_t index)
{
    std::unique_lock lock(mutex_);
    if (index > taken_) {
        // The entries before it are passed over: the window moves on.
        taken_ = index;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return preparedCount_ > index; });
    // Moved out before the worker may use the slot again.
    PreparedFile prepared = std::move(prepared_[index % kAhead]);
    taken_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return prepared;
}

void OutputPreparer::Work()
{
    for (std::size_t i = 0; i < count_; ++i) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || i < taken_ + kAhead; });
            if (stop_)
                return;
        }
        PreparedFile& p = prepared_[i % kAhead];
        p = PreparedFile();
        Prepare(p, i);
        {
            std::lock_guard lock(mutex_);
            preparedCount_ = i + 1;
        }
        changed_.notify_all();
    }
}

void OutputPreparer::Prepare(PreparedFile& p, std::size_t index)
{
    try {
        const Plan plan = plan_(index);
        if (!plan.relativePath)
            return;
        const std::string& relative = *plan.relativePath;
        if (!folders_.Make(FolderPart(relative), p.createdFolders)) {
            p.state = PreparedFile::State::FolderFailed;
            return;
        }
        const std::string path = JoinPath(outputFolder_, relative);
        p.file = File(path, File::Mode::CreateNew);
        p.createdFile = path;
        p.state = PreparedFile::State::Ready;
        if (plan.bytes)
            Write(p, *plan.bytes, path);
    } catch (const IoError& e) {
        // An existing file (an earlier entry of the same name) is replaced in
        // turn, after that entry has been written.
        p.state = IsAlreadyExistsError(e.code()) ? PreparedFile::State::Deferred : PreparedFile::State::OpenFailed;
        p.error = e.code();
    } catch (...) {
        p.state = PreparedFile::State::OpenFailed;
        p.error = OutOfMemoryErrorCode();
    }
}

void OutputPreparer::Write(PreparedFile& p, const Bytes& bytes, const std::string& path)
{
    try {
        if (buffer_.empty())
            buffer_.resize(kSmallEntryLimit);
        std::uint64_t done = 0;
        while (done < bytes.size) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size - done, buffer_.size()));
            const std::size_t got = archive_.ReadAt(bytes.offset + done, buffer_.data(), want);
            if (got == 0)
                ThrowIoError(kReadBeyondEndOfFile, archive_.Path());  // the archive has shrunk
            p.file.WriteAll(buffer_.data(), got);
            done += got;
        }
        p.file.Close();
        p.written = done;
        p.state = PreparedFile::State::Written;
    } catch (const IoError& e) {
        p.file = File();
        p.state = PreparedFile::State::WriteFailed;
        p.error = e.code();
        p.errorPath = e.path().empty() ? path : e.path();
    }
}

}  // namespace tarnwell
