#include "tests/support/unprivileged.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell::test {

namespace fs = std::filesystem;

int RunUnprivileged(const std::string& folder, const std::function<int()>& body)
{
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0) {
        for (auto& e : fs::recursive_directory_iterator(folder))
            ::lchown(e.path().c_str(), kNobody, kNobody);
        ::lchown(folder.c_str(), kNobody, kNobody);
        // The user must be able to reach the folder: its parent gets the
        // search right for others, and nothing else changes (the parent
        // may be /tmp itself).
        const std::string parent = fs::path(folder).parent_path().string();
        struct stat st {};
        if (::stat(parent.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
            ::chmod(parent.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(100);
        int result = 101;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    if (::geteuid() == 0) {
        ::lchown(folder.c_str(), 0, 0);
        for (auto& e : fs::recursive_directory_iterator(folder))
            ::lchown(e.path().c_str(), 0, 0);
    }
    return WEXITSTATUS(status);
}

}  // namespace tarnwell::test
