#include "app/qt/readme_location.h"

#include "app/about_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tarnwell {

QString ReadmeFile(const QString& programDir, const QString& sourceReadme)
{
    // The documentation folder as the install rules place it, relative to
    // the programs' folder, so that a tree installed under any prefix (or
    // moved as a whole) still finds its own read-me.
    const QString installed = QDir::cleanPath(QDir(programDir).filePath(
        QStringLiteral(TARNWELL_DOC_FROM_BIN "/") + QString::fromUtf8(about::kReadmeName)));
    for (const QString& candidate : {installed, sourceReadme}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return installed;
}

QString ReadmeFile(const QString& programDir)
{
    return ReadmeFile(programDir, QStringLiteral(TARNWELL_SOURCE_DIR "/") + QString::fromUtf8(about::kReadmeName));
}

QString MakersPageUrl()
{
    return QUrl::fromLocalFile(ReadmeFile(QCoreApplication::applicationDirPath())).toString();
}

}  // namespace tarnwell
