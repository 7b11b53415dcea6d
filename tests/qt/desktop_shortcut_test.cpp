// The desktop shortcut: the entry's text, where it is written, and when not.

#include "app/qt/desktop_shortcut.h"
#include "app/qt/unit1.h"
#include "tests/qt/scripted_desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwell;
using tarnwell::test::FreshUserFolders;
using tarnwell::test::ScriptedDesktop;

namespace {

// Points the desktop folder at a folder below the fresh user folders.
QString UseDesktopFolder(const FreshUserFolders& folders, const QString& name, bool create)
{
    // The desktop folder sits directly below the fresh user folders, while user-dirs.dirs goes in
    // their config subfolder. The returned path is the one the tests later list or expect to stay
    // empty.
    const QString desktop = folders.Path() + "/" + name;
    QFile dirs(folders.Path() + "/config/user-dirs.dirs");
    // If user-dirs.dirs cannot be opened, an empty string comes back and no desktop folder is
    // made.
    if (!dirs.open(QIODevice::WriteOnly))
        return QString();
    // WriteOnly truncates the file, so this quoted XDG_DESKTOP_DIR line becomes its whole content.
    // encodeName turns the path into the local 8-bit file-name encoding.
    dirs.write("XDG_DESKTOP_DIR=\"" + QFile::encodeName(desktop) + "\"\n");
    dirs.close();
    // With create false, the configured folder stays absent; that is the case where the shortcut
    // must not be written at all.
    if (create)
        QDir().mkpath(desktop);
    return desktop;
}

// Lists every file below the folder, hidden ones and those in subfolders included, as paths
// relative to it. The list is sorted so it can be compared with a fixed QStringList. A missing or
// empty folder gives an empty list.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What desktop-file-validate says of an entry: empty when it passes.
QString ValidatorComplaints(const QString& entryFile)
{
    QProcess validator;
    // Merging the channels puts complaints from stdout and stderr into the one text that is
    // returned.
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {entryFile});
    // If the validator cannot be started or takes longer than 30 seconds, the result is non-empty.
    // That makes the QCOMPARE against an empty string fail instead of passing unnoticed.
    if (!validator.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run: ") + validator.errorString();
    const QString output = QString::fromUtf8(validator.readAll());
    // A crash or a nonzero exit is reported with the exit code in front. A clean exit that still
    // prints warnings also gives non-empty text, so warnings fail the tests as well.
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return QStringLiteral("exit %1: ").arg(validator.exitCode()) + output;
    return output;
}

}  // namespace

class DesktopShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void quoting_data();
    void quoting();
    void entryText();
    void clickWritesTheEntryToTheDesktop();
    void noDesktopFolderWritesNothingAndSaysSo();
    void withoutUserDirsTheEntryGoesToHomeDesktop();
};

// Each row pairs a program path with the Exec value expected in the file. The path is quoted and
// then string-escaped. A backslash doubles to two inside the quotes and to four in the file. A
// quote, dollar or backtick gains one backslash that then doubles to two, as in \\"q\\". A percent
// sign becomes %%. The %F placeholder follows the quoted program.
void DesktopShortcutTest::quoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("execLine");  // as it stands in the file
    // The files dropped on the shortcut follow the program as %F.
    QTest::newRow("plain") << "/opt/tarnwell/tarnwell" << R"("/opt/tarnwell/tarnwell" %F)";
    QTest::newRow("blanks") << "/home/a b/My Tools/tarnwell" << R"("/home/a b/My Tools/tarnwell" %F)";
    QTest::newRow("quote, dollar, backtick") << R"(/x/"q"$HOME`id`/t)" << R"("/x/\\"q\\"\\$HOME\\`id\\`/t" %F)";
    QTest::newRow("backslash") << R"(/x/a\b/t)" << R"("/x/a\\\\b/t" %F)";
    QTest::newRow("percent") << "/x/100%/t" << R"("/x/100%%/t" %F)";
}

void DesktopShortcutTest::quoting()
{
    QFETCH(QString, path);
    QFETCH(QString, execLine);
    // The icon path, with its blank, stays the same in every row; only the Exec line depends on
    // the data.
    const QString text = DesktopEntryText(path, QStringLiteral("/x/y z/tarnwell.png"));
    const QStringList lines = text.split('\n');
    // The filter keeps every line that starts with Exec=, so the compare also requires exactly one
    // such line.
    QCOMPARE(lines.filter(QRegularExpression("^Exec=")), QStringList{"Exec=" + execLine});

    // Whatever the path, the entry is one that desktops accept.
    QTemporaryDir tmp;
    // The text is written under the shortcut's own file name, so the validator checks the same
    // name a real shortcut gets.
    QFile entry(tmp.filePath(kShortcutFileName));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(text.toUtf8());
    entry.close();
    QCOMPARE(ValidatorComplaints(entry.fileName()), QString());
}

void DesktopShortcutTest::entryText()
{
    // Both the program path and the icon path contain a blank. The Path and Icon lines must keep
    // it without escaping.
    const QString text = DesktopEntryText("/home/a b/tarnwell", "/home/a b/.local/share/icons/tarnwell.png");
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.front(), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains("Version=1.0"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains("Name=Tarnwell"));
    QVERIFY(lines.contains("Path=/home/a b"));
    QVERIFY(lines.contains("Icon=/home/a b/.local/share/icons/tarnwell.png"));
    // A leading blank becomes \s, a tab \t and a backslash \\. The blank inside the text is not
    // reached here because only the leading one is given.
    QCOMPARE(EscapeDesktopValue(" lead\ttab\\"), QStringLiteral("\\slead\\ttab\\\\"));
}

void DesktopShortcutTest::clickWritesTheEntryToTheDesktop()
{
    FreshUserFolders folders;
    const QString desktop = UseDesktopFolder(folders, "My Desktop", true);
    ScriptedDesktop boxes;
    TForm1 form;
    form.FormCreate();
    form.SpeedButton1->click();
    // A second click must neither fail nor add a second file.
    form.SpeedButton1->click();  // a second click writes the same file again

    // Exactly one file below the desktop folder means the icon checked below is stored somewhere
    // else.
    QCOMPARE(FilesBelow(desktop), QStringList{"Tarnwell.desktop"});
    QFile entry(desktop + "/Tarnwell.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    const QString program = QCoreApplication::applicationFilePath();
    // The newline on each side makes the match cover a whole line. Exec must name the running test
    // program, quoted and followed by %F.
    QVERIFY(text.contains("\nExec=\"" + program + "\" %F\n"));
    QVERIFY(text.contains("\nPath=" + QFileInfo(program).absolutePath() + "\n"));
    // Takes the text after "\nIcon=" up to the next newline, that is, the icon path as written.
    const QString icon = text.section("\nIcon=", 1).section('\n', 0, 0);
    QVERIFY2(QFileInfo(icon).isFile(), qPrintable(icon));
    QCOMPARE(QImage(icon).size(), QSize(48, 48));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(entry.fileName()).constData(), &info), 0);
    // The mask keeps only the permission bits, which must be owner rwx and group and others r-x.
    QCOMPARE(info.st_mode & 07777, mode_t(0755));
    QCOMPARE(ValidatorComplaints(entry.fileName()), QString());
    // ScriptedDesktop records every message box in events, so an empty list means a silent
    // success.
    QVERIFY(boxes.events.isEmpty());  // written: no message
}

void DesktopShortcutTest::noDesktopFolderWritesNothingAndSaysSo()
{
    FreshUserFolders folders;
    UseDesktopFolder(folders, "Desktop that is not there", false);
    ScriptedDesktop boxes;
    TForm1 form;
    form.FormCreate();
    // The snapshot covers everything under the fresh user folders, including user-dirs.dirs. An
    // unchanged list after the click shows nothing was written anywhere there.
    const QStringList before = FilesBelow(folders.Path());
    form.SpeedButton1->click();
    QCOMPARE(FilesBelow(folders.Path()), before);
    QCOMPARE(boxes.events,
             QStringList{"message: Your desktop folder could not be found, so no shortcut was created."});
}

void DesktopShortcutTest::withoutUserDirsTheEntryGoesToHomeDesktop()
{
    // Only user-dirs.dirs names the desktop folder; a variable of the same
    // name in the environment is not read.
    FreshUserFolders folders;
    // With no user-dirs.dirs written, this is the folder the test expects the shortcut to land in.
    const QString homeDesktop = folders.Path() + "/home/Desktop";
    const QString exported = folders.Path() + "/exported";
    QVERIFY(QDir().mkpath(homeDesktop));
    QVERIFY(QDir().mkpath(exported));
    // Both the old value and whether the variable was set at all are kept, so an unset variable is
    // unset again rather than left as an empty one.
    const QByteArray oldVariable = qgetenv("XDG_DESKTOP_DIR");
    const bool hadVariable = qEnvironmentVariableIsSet("XDG_DESKTOP_DIR");
    qputenv("XDG_DESKTOP_DIR", QFile::encodeName(exported));
    ScriptedDesktop boxes;
    TForm1 form;
    form.FormCreate();
    form.SpeedButton1->click();
    // The environment is restored before any QCOMPARE. A failing compare returns from the function
    // and would otherwise leave XDG_DESKTOP_DIR changed for the tests that follow.
    if (hadVariable)
        qputenv("XDG_DESKTOP_DIR", oldVariable);
    else
        qunsetenv("XDG_DESKTOP_DIR");
    QCOMPARE(FilesBelow(homeDesktop), QStringList{"Tarnwell.desktop"});
    QCOMPARE(FilesBelow(exported), QStringList());
}

QTEST_MAIN(DesktopShortcutTest)
#include "desktop_shortcut_test.moc"
