// Paths on the window's command line: which are chosen, which refused, and
// the patch tab they leave behind.

#include "app/start_paths.h"
#include "app/unit1.h"
#include "tests/gui/scripted_desktop.h"
#include "tests/support/temp_folder.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::ScriptedDesktop;
using tarnwell::test::TempFolder;
using tarnwell::test::WriteFile;

namespace {

// Below a fresh folder: the folders "mod" (two files) and "other", the
// archives "a.pbo" and "B.PBO", and "notes.txt".
struct StartFolder {
    TempFolder tmp;
    StartFolder()
    {
        WriteFile(tmp / "mod/config.cpp", "class X {};");
        WriteFile(tmp / "mod/data/tank.p3d", "P3D");
        WriteFile(tmp / "other/x.txt", "x");
        WriteFile(tmp / "a.pbo", std::string(21, '\0'));
        WriteFile(tmp / "B.PBO", std::string(21, '\0'));
        WriteFile(tmp / "notes.txt", "notes");
    }
    QString Path(const QString& name) const
    {
        return name.isEmpty() ? name : QString::fromStdString(tmp / name.toStdString());
    }
    QStringList Paths(const QStringList& names) const
    {
        QStringList paths;
        for (const QString& name : names)
            paths << Path(name);
        return paths;
    }
};

}  // namespace

class StartPathsTest : public QObject {
    Q_OBJECT

private slots:
    void sorting_data();
    void sorting();
    void folderAndArchiveChosenOnThePatchTab();
    void otherPathsInTheErrorBox();
};

void StartPathsTest::sorting_data()
{
    QTest::addColumn<QStringList>("given");    // names below the fresh folder
    QTest::addColumn<QStringList>("chosen");   // in the order handed on
    QTest::addColumn<QStringList>("refused");  // in the order given, after the choices
    const QStringList none;
    QTest::newRow("nothing") << none << none << none;
    QTest::newRow("a folder") << QStringList{"mod"} << QStringList{"mod"} << none;
    QTest::newRow("an archive") << QStringList{"a.pbo"} << QStringList{"a.pbo"} << none;
    QTest::newRow("suffix in capitals") << QStringList{"B.PBO"} << QStringList{"B.PBO"} << none;
    QTest::newRow("archive first, folder first all the same")
        << QStringList{"a.pbo", "mod"} << QStringList{"mod", "a.pbo"} << none;
    QTest::newRow("the first of each")
        << QStringList{"B.PBO", "other", "a.pbo", "mod"} << QStringList{"other", "B.PBO"} << none;
    QTest::newRow("other paths refused, the rest chosen")
        << QStringList{"notes.txt", "mod", "gone.pbo", "gone", ""} << QStringList{"mod"}
        << QStringList{"notes.txt", "gone.pbo", "gone", ""};
}

void StartPathsTest::sorting()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, refused);
    StartFolder f;
    QStringList calls;  // "choose: " or "refuse: " and the name
    TakeStartPaths(
        f.Paths(given), [&](const QString& path) { calls << "choose: " + path; },
        [&](const QString& path) { calls << "refuse: " + path; });
    QStringList expected;
    for (const QString& path : f.Paths(chosen))
        expected << "choose: " + path;
    for (const QString& path : f.Paths(refused))  // after the choices, over a filled tab
        expected << "refuse: " + path;
    QCOMPARE(calls, expected);
}

void StartPathsTest::folderAndArchiveChosenOnThePatchTab()
{
    StartFolder f;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);  // the tab the settings left shown, say
    OpenStartPaths(form, f.Paths({"a.pbo", "mod/"}));

    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(form.Edit1->text(), f.Path("mod"));  // as "Select folder" gives it
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.Label14->text(), QStringLiteral("Files: 2"));
    QVERIFY(form.Label14->isVisible());
    QCOMPARE(form.Edit2->text(), f.Path("a.pbo"));
    QCOMPARE(form.PatchTargetFile, f.tmp / "a.pbo");
    QVERIFY(form.Button6->isEnabled());
    QCOMPARE(desktop.events, QStringList{});
}

void StartPathsTest::otherPathsInTheErrorBox()
{
    StartFolder f;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    OpenStartPaths(form, f.Paths({"notes.txt", "mod", "gone", "gone.pbo"}));
    QCOMPARE(desktop.events,
             (QStringList{"application error: Neither a folder nor a pbo file: " + f.Path("notes.txt") + ".",
                          "application error: No such file or folder: " + f.Path("gone") + ".",
                          "application error: No such file or folder: " + f.Path("gone.pbo") + "."}));
    QCOMPARE(form.Edit1->text(), f.Path("mod"));  // the window goes on with what it could take
    QCOMPARE(form.ListBox1->count(), 2);
    QVERIFY(form.Edit2->text().isEmpty());
}

QTEST_MAIN(StartPathsTest)
#include "start_paths_test.moc"
