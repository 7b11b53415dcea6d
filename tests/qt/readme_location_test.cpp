// Which read-me the makers' link and the banner open: the installed one, the
// source tree's one beside a build, a file in any case.

#include "app/qt/readme_location.h"
#include "app/qt/unit1.h"
#include "controls/qt/grlink.h"
#include "tests/qt/scripted_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::ScriptedDesktop;

namespace {

void MakeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class ReadmeLocationTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void linksOfTheRunningProgram();
};

void ReadmeLocationTest::choice_data()
{
    // Paths below a fresh folder; the program runs from <prefix>/bin.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("sourceKnown");
    QTest::addColumn<QString>("expected");
    const QString installed = "usr/share/doc/tarnwell/README.md";
    const QString source = "src/README.md";
    QTest::newRow("installed") << QStringList{installed, source} << QStringList{} << true << installed;
    QTest::newRow("build folder") << QStringList{source} << QStringList{} << true << source;
    QTest::newRow("a folder named like the installed read-me")
        << QStringList{source} << QStringList{installed} << true << source;
    // Nothing to open: the installed place all the same, never a folder.
    QTest::newRow("neither") << QStringList{} << QStringList{"src"} << true << installed;
    QTest::newRow("no source tree known") << QStringList{} << QStringList{} << false << installed;
}

void ReadmeLocationTest::choice()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, sourceKnown);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    QDir().mkpath(root + "/usr/bin");
    for (const QString& name : files)
        MakeFile(root + "/" + name);
    for (const QString& name : folders)
        QVERIFY(QDir().mkpath(root + "/" + name));
    const QString chosen = ReadmeFile(root + "/usr/bin", sourceKnown ? root + "/src/README.md" : QString());
    QCOMPARE(chosen, root + "/" + expected);
}

void ReadmeLocationTest::linksOfTheRunningProgram()
{
    // The test runs from the build folder: its links lead to the source
    // tree's read-me, which is a file.
    ScriptedDesktop boxes;
    TForm1 form;
    form.FormCreate();
    const QString readme = QUrl(form.Grlink1->URL).toLocalFile();
    QVERIFY2(QFileInfo(readme).isFile(), qPrintable(form.Grlink1->URL));
    QCOMPARE(QFileInfo(readme).fileName(), QStringLiteral("README.md"));
    QCOMPARE(form.Grlink1->URL, MakersPageUrl());
}

QTEST_MAIN(ReadmeLocationTest)
#include "readme_location_test.moc"
