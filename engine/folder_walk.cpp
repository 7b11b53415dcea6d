#include "engine/folder_walk.h"

#include "engine/operation_display.h"
#include "engine/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {
namespace {

unsigned char FoldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool WalkOrderLess(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = FoldCase(static_cast<unsigned char>(a[i]));
        unsigned char cb = FoldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items)
{
    items.clear();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return false;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderItem item;
        item.name = std::move(name);
        struct stat st {};
        if (::fstatat(dirFd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            items.push_back(std::move(item));  // vanished or unreadable: Other
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            item.isLink = true;
            struct stat target {};
            if (::fstatat(dirFd, item.name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)) {
                item.kind = ItemKind::File;
                item.size = static_cast<std::uint64_t>(target.st_size);
                item.permissions = target.st_mode & 07777;
                item.device = target.st_dev;
                item.inode = target.st_ino;
            }
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = ItemKind::Folder;
            item.permissions = st.st_mode & 07777;
        } else if (S_ISREG(st.st_mode)) {
            item.kind = ItemKind::File;
            item.size = static_cast<std::uint64_t>(st.st_size);
            item.permissions = st.st_mode & 07777;
            item.device = st.st_dev;
            item.inode = st.st_ino;
        }
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return WalkOrderLess(a.name, b.name); });
    return true;
}

void MakeOwnerWritable(const std::string& path, unsigned permissions, bool isFolder)
{
    unsigned wanted = permissions | S_IWUSR | S_IRUSR | (isFolder ? S_IXUSR : 0u);
    if (wanted != permissions)
        ::chmod(path.c_str(), static_cast<mode_t>(wanted));
}

void DeleteFolderTree(const std::string& folder, MessageSink& messages)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    MakeOwnerWritable(folder, st.st_mode & 07777, true);
    std::vector<FolderItem> items;
    if (ListFolder(folder, items)) {
        for (const FolderItem& item : items) {
            std::string full = JoinPath(folder, item.name);
            if (item.kind == ItemKind::Folder && !item.isLink) {
                DeleteFolderTree(full, messages);
                continue;
            }
            if (::unlink(full.c_str()) != 0 && errno != ENOENT)
                messages.ShowMessage("Could not delete " + full);
        }
    }
    ::rmdir(folder.c_str());
}

}  // namespace tarnwell
