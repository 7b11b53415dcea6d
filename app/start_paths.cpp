#include "app/start_paths.h"

#include "app/application_error.h"
#include "app/unit1.h"
#include "commands/pack_commands.h"
#include "commands/native_text.h"
#include "commands/window_rules.h"

#include <QFileInfo>
#include <QTabWidget>

namespace tarnwell {

void TakeStartPaths(const QStringList& paths, const std::function<void(const QString&)>& choose,
                    const std::function<void(const QString&)>& refuse)
{
    QString folder;
    QString archive;
    QStringList others;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isDir()) {
            if (folder.isEmpty())
                folder = path;
        } else if (!path.isEmpty() && info.isFile() && HasPboSuffix(ToNative(path))) {
            if (archive.isEmpty())
                archive = path;
        } else {
            others << path;
        }
    }
    // The folder first: its listing is an operation, and the archive is
    // chosen once it is over.
    if (!folder.isEmpty())
        choose(folder);
    if (!archive.isEmpty())
        choose(archive);
    // The boxes come last, over a window that shows what it could take.
    for (const QString& path : others)
        refuse(path);
}

void OpenStartPaths(TForm1& form, const QStringList& paths)
{
    TakeStartPaths(
        paths,
        [&form](const QString& path) {
            form.PageControl1->setCurrentWidget(form.TabSheet1);
            RunHandler([&] { form.DropLocalPaths({path}); });
        },
        [](const QString& path) {
            // A path that names nothing (not even a broken link) is told so.
            const bool exists = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
            ShowApplicationError((exists ? kNotFolderOrPbo : kNoSuchPath) + ToNative(path));
        });
}

}  // namespace tarnwell
