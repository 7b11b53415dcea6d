// The folder picker's answers and the message boxes.

#include "commands/shell_services.h"
#include "tests/gui/scripted_desktop.h"

#include <QMessageBox>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::ScriptedDesktop;


// Data-driven checks of BrowseForFolder, ShortPathString and MakeMessageBox; each slot with a
// _data partner runs once for every row added there, with the row's columns fetched by name.
class ShellServicesTest : public QObject {
    Q_OBJECT

private slots:
    void browseForFolder_data();
    void browseForFolder();
    void shortPathString_data();
    void shortPathString();
    void messageBoxKinds_data();
    void messageBoxKinds();
};

void ShellServicesTest::browseForFolder_data()
{
    QTest::addColumn<QString>("answer");  // null: cancelled
    // What BrowseForFolder returns for that answer: the text Error for a cancelled picker,
    // otherwise the picked folder with a trailing separator removed, except for the root, which is
    // only a separator.
    QTest::addColumn<QString>("result");
    QTest::newRow("cancel") << QString() << "Error";
    QTest::newRow("root keeps its separator") << "/" << "/";
    QTest::newRow("folder without a trailing separator") << "/srv/Data" << "/srv/Data";
    QTest::newRow("trailing separator dropped") << "/srv/Data/" << "/srv/Data";
    // The cancel result Error has no leading separator, so it never equals an absolute path such
    // as /Error.
    QTest::newRow("a folder named Error is a full path") << "/Error" << "/Error";
    QTest::newRow("blanks kept") << "/srv/My Addons" << "/srv/My Addons";
}

void ShellServicesTest::browseForFolder()
{
    QFETCH(QString, answer);
    QFETCH(QString, result);
    ScriptedDesktop desktop;
    // One answer is queued per row, and a null QString becomes std::nullopt, which scripts a
    // cancelled picker.
    desktop.folderAnswers.push_back(answer.isNull() ? std::nullopt : std::optional<QString>(answer));
    QCOMPARE(QString::fromStdString(BrowseForFolder()), result);
    // The picker opens exactly once with this title, and no message box follows, not even on
    // cancel.
    QCOMPARE(desktop.pickerTitles, QStringList{"Please specify a directory"});
    QVERIFY(desktop.messages.isEmpty());
}

void ShellServicesTest::shortPathString_data()
{
    QTest::addColumn<QByteArray>("path");
    // How many leading bytes of path the result keeps.
    QTest::addColumn<int>("keptBytes");
    QTest::newRow("short") << QByteArray("/srv/a") << 6;
    QTest::newRow("exactly 255") << QByteArray(255, 'a') << 255;
    // 255 bytes is the limit: one byte more and the last one is dropped.
    QTest::newRow("256 cut to 255") << QByteArray(256, 'a') << 255;
    // A two-byte character across the cut is left out whole.
    QTest::newRow("no half character") << QByteArray(254, 'a') + QByteArray("\xC3\xA4") << 254;
}

void ShellServicesTest::shortPathString()
{
    QFETCH(QByteArray, path);
    QFETCH(int, keptBytes);
    // The result must be an unchanged prefix of the input, exactly keptBytes long.
    QCOMPARE(ShortPathString(path.toStdString()), path.left(keptBytes).toStdString());
}

void ShellServicesTest::messageBoxKinds_data()
{
    // kind and icon are stored as ints, then cast back to BoxKind and compared as ints against
    // QMessageBox::Icon.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("ownedByWindow");
    QTest::newRow("error box") << int(BoxKind::Error) << "Error" << int(QMessageBox::Critical) << true;
    // A plain box has no icon, the application caption and no parent, even though a window is
    // passed in.
    QTest::newRow("plain box") << int(BoxKind::Plain) << "Tarnwell" << int(QMessageBox::NoIcon) << false;
    QTest::newRow("application error box")
        << int(BoxKind::ApplicationError) << "Tarnwell" << int(QMessageBox::Critical) << true;
}

void ShellServicesTest::messageBoxKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(bool, ownedByWindow);
    QWidget window;
    // box is declared after window, so it goes out of scope before the window does.
    const auto box = MakeMessageBox(BoxKind(kind), QStringLiteral("Nothing to patch!"), &window);
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->text(), QStringLiteral("Nothing to patch!"));
    // Every kind offers only an OK button.
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->parentWidget() == &window, ownedByWindow);
}

// QTEST_MAIN supplies main and the application object the widgets need; the .moc include provides
// the meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(ShellServicesTest)
#include "shell_services_test.moc"
