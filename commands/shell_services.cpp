#include "commands/shell_services.h"

#include "commands/desktop_services.h"
#include "commands/native_text.h"
#include "engine/path_helpers.h"

#include <QDir>
#include <QString>

#include <filesystem>
#include <system_error>

namespace tarnwell {

std::string BrowseForFolder()
{
    const auto chosen = Desktop().PickFolder(QStringLiteral("Please specify a directory"));
    if (!chosen)
        return kBrowseCancelled;
    // cleanPath keeps the root as "/" (a drive's as C:\) and drops the
    // separator after any other folder; a relative answer is made full
    // against the current folder.
    return ToNative(QDir::toNativeSeparators(QDir::cleanPath(QDir(*chosen).absolutePath())));
}

bool ShellCopyFile(const std::string& source, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    try {
        fs::copy_file(fs::path(source), fs::path(target), fs::copy_options::overwrite_existing, error);
    } catch (const std::exception& e) {  // allocation failure while building the paths
        Desktop().PlainMessageBox(QStringLiteral("Cannot copy %1: %2").arg(FromNative(source),
                                                                          QString::fromUtf8(e.what())));
        return false;
    }
    if (!error)
        return true;
    Desktop().PlainMessageBox(QStringLiteral("Cannot copy %1 to %2: %3")
                                  .arg(FromNative(source), FromNative(target),
                                       FromNative(error.message())));
    return false;
}

}  // namespace tarnwell

namespace tarnwell {

std::string ShortPathString(const std::string& path)
{
    return CutToBytes(path, kShortPathLength);
}

}  // namespace tarnwell
