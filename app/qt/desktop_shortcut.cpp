#include "app/qt/desktop_shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace tarnwell {

QString GetDesktopFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without a desktop folder there is nowhere sensible to put a shortcut:
    // neither the home folder nor the file system's root will do.
    if (folder.isEmpty() || folder == QDir::homePath() || !QFileInfo(folder).isDir())
        return QString();
    return folder;
}

QString QuoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // A field code starts with %; a literal one is doubled.
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

QString EscapeDesktopValue(const QString& value)
{
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

QString DesktopEntryText(const QString& program, const QString& icon)
{
    const QString folder = QFileInfo(program).absolutePath();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Tarnwell\n");
    text += QStringLiteral("Comment=Pack, unpack and patch PBO archives\n");
    // %F: files dropped on the shortcut are handed to the program, as the
    // command line's paths.
    text += QStringLiteral("Exec=") + EscapeDesktopValue(QuoteExecArgument(program)) + QStringLiteral(" %F\n");
    text += QStringLiteral("Path=") + EscapeDesktopValue(folder) + u'\n';
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + EscapeDesktopValue(icon) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    return text;
}

void CreateShortcut(const QString& shortcutFile, const QString& program, const QString& icon)
{
    QSaveFile file(shortcutFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray bytes = DesktopEntryText(program, icon).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return;
    QFile::setPermissions(shortcutFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Desktops that use GIO start an entry only once it is marked trusted.
    // Without gio, or without a session for it, the entry simply stays as it is.
    QProcess gio;
    gio.setStandardOutputFile(QProcess::nullDevice());
    gio.setStandardErrorFile(QProcess::nullDevice());
    gio.start(QStringLiteral("gio"), {QStringLiteral("set"), shortcutFile, QStringLiteral("metadata::trusted"),
                                      QStringLiteral("true")});
    if (gio.waitForStarted(2000) && !gio.waitForFinished(5000)) {
        gio.kill();
        gio.waitForFinished(1000);
    }
}

}  // namespace tarnwell
