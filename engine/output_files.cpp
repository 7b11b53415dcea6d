#include "engine/output_files.h"

#include "engine/errors.h"
#include "engine/path_helpers.h"
#include "engine/platform.h"

#include <algorithm>

namespace tarnwell {
std::string FolderPart(const std::string& relativePath)
{
    std::size_t slash = relativePath.rfind(kPathSeparator);
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

bool FolderMaker::Make(const std::string& relativeFolder, std::vector<std::string>& created)
{
    if (!Level(root_, created))
        return false;
    std::size_t pos = 0;
    while (pos < relativeFolder.size()) {
        std::size_t end = relativeFolder.find(kPathSeparator, pos);
        if (end == std::string::npos)
            end = relativeFolder.size();
        if (!Level(JoinPath(root_, relativeFolder.substr(0, end)), created))
            return false;
        pos = end + 1;
    }
    return true;
}

bool FolderMaker::Level(const std::string& path, std::vector<std::string>& created)
{
    if (made_.count(path))
        return true;
    if (MakeOneFolder(path)) {
        created.push_back(path);
    } else if (!IsAlreadyExistsError(LastErrorCode()) || !IsRealFolder(path)) {
        return false;
    }
    made_.insert(path);
    return true;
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
                break;  // the archive ends early: the file comes out short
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
