#include "commands/shell_services.h"

#include "commands/desktop_services.h"
#include "commands/native_text.h"
#include "engine/path_helpers.h"

#include <QDir>
#include <QString>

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

}  // namespace tarnwell

namespace tarnwell {

std::string ShortPathString(const std::string& path)
{
    return CutToBytes(path, kShortPathLength);
}

}  // namespace tarnwell
