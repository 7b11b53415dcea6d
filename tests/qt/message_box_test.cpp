// The message boxes of the three kinds.

#include "tests/qt/scripted_desktop.h"

#include <QMessageBox>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::ScriptedDesktop;


class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxKinds_data();
    void messageBoxKinds();
};

// Each row pairs a BoxKind with the title, icon and parent that MakeMessageBox must give it. Only
// the plain box has no icon and no parent window. Kind and icon are kept as int and cast back in
// the test.
void MessageBoxTest::messageBoxKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("ownedByWindow");
    QTest::newRow("error box") << int(BoxKind::Error) << "Error" << int(QMessageBox::Critical) << true;
    QTest::newRow("plain box") << int(BoxKind::Plain) << "Tarnwell" << int(QMessageBox::NoIcon) << false;
    QTest::newRow("application error box")
        << int(BoxKind::ApplicationError) << "Tarnwell" << int(QMessageBox::Critical) << true;
}

void MessageBoxTest::messageBoxKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(bool, ownedByWindow);
    QWidget window;
    const auto box = MakeMessageBox(BoxKind(kind), QStringLiteral("Nothing to patch!"), &window);
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->text(), QStringLiteral("Nothing to patch!"));
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // Ownership is compared as a bool: the error box and the application error box must have the
    // window as parent, and the plain box must not.
    QCOMPARE(box->parentWidget() == &window, ownedByWindow);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
