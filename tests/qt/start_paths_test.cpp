// Paths on the window's command line: which are chosen, which refused, and
// the patch tab they leave behind.

#include "app/qt/unit1.h"
#include "tests/qt/scripted_desktop.h"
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
    QTest::addColumn<QString>("folder");       // chosen on the patch tab; empty: none
    QTest::addColumn<QString>("archive");      // chosen on the patch tab; empty: none
    QTest::addColumn<QStringList>("refused");  // in the order given, after the choices
    const QStringList none;
    QTest::newRow("nothing") << none << "" << "" << none;
    QTest::newRow("a folder") << QStringList{"mod"} << "mod" << "" << none;
    QTest::newRow("an archive") << QStringList{"a.pbo"} << "" << "a.pbo" << none;
    QTest::newRow("suffix in capitals") << QStringList{"B.PBO"} << "" << "B.PBO" << none;
    QTest::newRow("archive first, folder first all the same") << QStringList{"a.pbo", "mod"} << "mod" << "a.pbo"
                                                               << none;
    QTest::newRow("the first of each") << QStringList{"B.PBO", "other", "a.pbo", "mod"} << "other" << "B.PBO"
                                       << none;
    QTest::newRow("other paths refused, the rest chosen")
        << QStringList{"notes.txt", "mod", "gone.pbo", "gone", ""} << "mod" << ""
        << QStringList{"notes.txt", "gone.pbo", "gone", ""};
}

void StartPathsTest::sorting()
{
    QFETCH(QStringList, given);
    QFETCH(QString, folder);
    QFETCH(QString, archive);
    QFETCH(QStringList, refused);
    StartFolder f;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    QStringList folderBehindTheBoxes;
    desktop.applicationErrorShown = [&] { folderBehindTheBoxes << form.Edit1->text(); };
    form.OpenStartPaths(f.Paths(given));
    QCOMPARE(form.Edit1->text(), f.Path(folder));
    QCOMPARE(form.Edit2->text(), f.Path(archive));
    // One box per refused path, in the order given, after the choices: each
    // names its path.
    QCOMPARE(desktop.events.size(), refused.size());
    for (qsizetype i = 0; i < refused.size(); ++i) {
        const QString& shown = desktop.events[i];
        QVERIFY2(shown.startsWith(QStringLiteral("application error: ")) &&
                     (refused[i].isEmpty() || shown.endsWith(f.Path(refused[i]) + QStringLiteral("."))),
                 qPrintable(shown));
        QCOMPARE(folderBehindTheBoxes[i], f.Path(folder));
    }
}

void StartPathsTest::folderAndArchiveChosenOnThePatchTab()
{
    StartFolder f;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);  // the tab the settings left shown, say
    form.OpenStartPaths(f.Paths({"a.pbo", "mod/"}));

    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(form.Edit1->text(), f.Path("mod"));  // as "Select folder" gives it
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.Label14->text(), QStringLiteral("Files: 2"));
    QVERIFY(form.Label14->isVisible());
    QCOMPARE(form.Edit2->text(), f.Path("a.pbo"));
    QCOMPARE(form.PatchTargetFile(), f.tmp / "a.pbo");
    QVERIFY(form.Button6->isEnabled());
    QCOMPARE(desktop.events, QStringList{});
}

void StartPathsTest::otherPathsInTheErrorBox()
{
    StartFolder f;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    form.OpenStartPaths(f.Paths({"notes.txt", "mod", "gone", "gone.pbo"}));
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
