// Unpacks arbitrary bytes as an archive with the real unpacker, its
// preparing thread included, into a fresh output folder, and fails when
// anything outside that folder was created, changed or removed: a name that
// escapes the output folder, a hidden folder left beside it, a change to the
// archive itself. The archive lies so deep below the watched folder that no
// name of 255 bytes can climb out of it.

#include "engine/errors.h"
#include "engine/folder_walk.h"
#include "engine/operation_display.h"
#include "engine/unpacker.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

using namespace tarnwell;

class QuietDisplay : public OperationDisplay {
public:
    void ShowMessage(const std::string&) override {}
    void SetStatus(const std::string&) override {}
    void SetStatusVisible(bool) override {}
    void SetProgressMax(std::uint64_t) override {}
    void SetProgress(std::uint64_t) override {}
    void SetResult(const std::string&) override {}
    void SetResultVisible(bool) override {}
    void ProcessMessages() override {}
};

// Levels of folders between the watched folder and the archive: more than
// the 85 ".." segments that a name of 255 bytes can hold.
constexpr int kDepth = 100;

struct Sandbox {
    std::string root;    // watched with everything in it
    std::string work;    // holds the archive and its output folder
    std::string archive;
    std::string output;
};

const Sandbox& TheSandbox()
{
    static const Sandbox sandbox = [] {
        Sandbox s;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwell-fuzz-unpack-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        s.root = pattern;
        std::string folder = s.root;
        for (int level = 0; level < kDepth; ++level) {
            // A file at every level: a name that lands beside it shows.
            const int fd = ::open((folder + "/keep.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, "keep", 4) != 4)
                std::abort();
            ::close(fd);
            folder += "/d";
            if (::mkdir(folder.c_str(), 0755) != 0)
                std::abort();
        }
        s.work = folder;
        s.archive = folder + "/a.pbo";
        s.output = folder + "/a";
        return s;
    }();
    return sandbox;
}

using Node = std::tuple<unsigned, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>;

// Every name below folder (but the output folder) with its kind and mode,
// file number, size and change time. The folder that holds the output
// folder changes its own times as that folder comes and goes.
void Snapshot(const std::string& folder, const Sandbox& s, std::map<std::string, Node>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        std::abort();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        if (path == s.output)
            continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            std::abort();
        const bool times = path != s.work;
        out[path] = Node{st.st_mode, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                         times ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0,
                         times ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : 0};
        if (S_ISDIR(st.st_mode))
            Snapshot(path, s, out);
    }
    ::closedir(dir);
}

void Report(const std::map<std::string, Node>& before, const std::map<std::string, Node>& after)
{
    for (const auto& [path, node] : before) {
        auto it = after.find(path);
        if (it == after.end())
            std::fprintf(stderr, "removed: %s\n", path.c_str());
        else if (it->second != node)
            std::fprintf(stderr, "changed: %s\n", path.c_str());
    }
    for (const auto& [path, node] : after)
        if (!before.count(path))
            std::fprintf(stderr, "created: %s\n", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Sandbox& s = TheSandbox();
    const int fd = ::open(s.archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);

    std::map<std::string, Node> before;
    Snapshot(s.root, s, before);
    QuietDisplay display;
    try {
        UnpackPbo(s.archive, display);
    } catch (const TarnwellError&) {
    }
    std::map<std::string, Node> after;
    Snapshot(s.root, s, after);
    if (after != before) {
        Report(before, after);
        __builtin_trap();
    }
    DeleteFolderTree(s.output, display);
    return 0;
}
