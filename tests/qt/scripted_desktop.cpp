/*
 * Gives a test its own configuration, data and home folders. The constructor points
 * XDG_CONFIG_HOME, XDG_DATA_HOME and HOME at subfolders of a temporary folder and aims Qt's
 * user-scope settings at the config one. The destructor puts the saved variables back and re-aims
 * Qt's settings from them. The settings file is located through JsonSettingsBackend, so its path
 * follows whatever the variables hold at the moment. The scripted file dialog logs each use and
 * takes the next queued answer.
 */
#include "tests/qt/scripted_desktop.h"

#include "app/qt/json_settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace tarnwell::test {

namespace {

// Qt's own settings (the file dialogs keep theirs in QtProject.conf) fix their
// folder at the first use in a process; point them at the folder given.
void PointQtSettingsAt(const QString& configFolder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder);
}

// An empty or relative XDG_CONFIG_HOME falls back to ~/.config, so a variable that is restored
// empty still yields a usable folder.
QString ConfigFolderOfEnvironment()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.isEmpty() && !QDir::isRelativePath(config))
        return config;
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

// The old values are read in the initializer, before the body overwrites them.
FreshUserFolders::FreshUserFolders()
    : oldConfig_(qgetenv("XDG_CONFIG_HOME")), oldData_(qgetenv("XDG_DATA_HOME")), oldHome_(qgetenv("HOME"))
{
    QDir(dir_.path()).mkpath(QStringLiteral("config"));
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
    qputenv("HOME", QFile::encodeName(dir_.path() + QStringLiteral("/home")));
    PointQtSettingsAt(dir_.path() + QStringLiteral("/config"));
}

FreshUserFolders::~FreshUserFolders()
{
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("HOME", oldHome_);
    PointQtSettingsAt(ConfigFolderOfEnvironment());
}

QString FreshUserFolders::SettingsFile() const
{
    return JsonSettingsBackend::FilePath();
}

void FreshUserFolders::WriteSettings(const QByteArray& json) const
{
    const QString path = SettingsFile();
    // Only a null array deletes the file. An empty but non-null one, such as QByteArray(""),
    // writes a zero-length file.
    if (json.isNull()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
}

QByteArray FreshUserFolders::ReadSettings() const
{
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QString> ScriptedDesktop::ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    fileDialogs << FileDialogUse{dialog.objectName(), request};
    events << dialog.objectName();
    // With nothing queued, the use is still logged and counts as a cancel.
    if (fileAnswers.empty())
        return std::nullopt;
    // Taken apart as PickFolder does: copying the optional whole draws a false
    // "may be used uninitialized" from GCC.
    const bool chosen = fileAnswers.front().has_value();
    const QString file = fileAnswers.front().value_or(QString());
    fileAnswers.pop_front();
    if (!chosen)
        return std::nullopt;
    return file;
}

}  // namespace tarnwell::test
