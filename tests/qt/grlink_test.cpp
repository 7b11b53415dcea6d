// The link label: which target a click opens, the pressed colour, the Copy
// item and the hand cursor.

#include "controls/qt/grlink.h"
#include "tests/qt/scripted_desktop.h"

#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::ScriptedDesktop;

namespace {

// Both colours are the defaults the tests assert: kBlue is the link at rest and kPurple its
// ActiveColor while pressed.
const QColor kBlue(0, 0, 255);
const QColor kPurple(128, 0, 128);

// The link shows its pressed state by changing its palette's WindowText, so that is the colour
// read here.
QColor TextColour(const TGrlink& link)
{
    return link.palette().color(QPalette::WindowText);
}

// The members are built in declaration order: desktop, then window, then link. The scripted
// desktop therefore exists before the link and is destroyed only after the window has deleted it.
struct ShownLink {
    explicit ShownLink(const QString& caption, const QString& url = QString())
    {
        window.resize(200, 60);
        // The window owns the link and deletes it, so the raw pointer needs no cleanup.
        link = new TGrlink(&window);
        link->setText(caption);
        link->URL = url;
        // The link covers 120 by 20 pixels from (10, 10). A point at x 300 in its coordinates lies
        // outside both the link and the 200-pixel-wide window.
        link->setGeometry(10, 10, 120, 20);
        // The window must be shown for QTest mouse events to reach the label.
        window.show();
    }
    ScriptedDesktop desktop;
    QWidget window;
    TGrlink* link;
};

}  // namespace

class GrlinkTest : public QObject {
    Q_OBJECT

private slots:
    void clickOpensTarget_data();
    void clickOpensTarget();
    void pressShowsActiveColourUntilRelease();
    void releaseOutsideOpensNothing();
    void doubleClickOpensOnce();
    void rightClickLeavesColourAndOffersCopy();
    void copyPutsTheCaptionOnTheClipboard();
    void handCursor();
    void anAddressThatCannotBeOpenedIsNamed_data();
    void anAddressThatCannotBeOpenedIsNamed();
};

// Target() uses URL unless URL is blank after trimming, and then uses the caption. An empty opened
// column means no call to open anything is expected.
void GrlinkTest::clickOpensTarget_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");  // empty: nothing opened

    QTest::newRow("url") << "Tarnwell" << "https://example.org/" << "https://example.org/";
    QTest::newRow("blank url opens the caption") << "https://example.org/a" << "   " << "https://example.org/a";
    // QString::trimmed removes tab, carriage return and newline as whitespace, so this URL counts
    // as blank just like spaces.
    QTest::newRow("control characters count as blank") << "https://example.org/b" << "\t\r\n" << "https://example.org/b";
    // The blank test trims, but the URL handed on is the untrimmed value, surrounding spaces
    // included.
    QTest::newRow("url handed on with its blanks") << "x" << "  https://example.org/c  "
                                                   << "  https://example.org/c  ";
    QTest::newRow("both empty") << "" << "" << "";
    // The caption is the fallback, but it is blank too, so Target() is empty and nothing is
    // opened.
    QTest::newRow("both blank") << "  " << " \t" << "";
}

void GrlinkTest::clickOpensTarget()
{
    QFETCH(QString, caption);
    QFETCH(QString, url);
    QFETCH(QString, opened);
    ShownLink shown(caption, url);
    // Target() is checked before the click, so the choice of target is tested apart from the mouse
    // handling.
    QCOMPARE(shown.link->Target(), opened);
    QSignalSpy clicks(shown.link, &TGrlink::clicked);
    QTest::mouseClick(shown.link, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);  // the label's own click handling runs in every case
    // ScriptedDesktop records each address handed on in openedUrls, in order.
    QCOMPARE(shown.desktop.openedUrls.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(shown.desktop.openedUrls.front(), opened);
}

void GrlinkTest::pressShowsActiveColourUntilRelease()
{
    ShownLink shown("https://example.org/");
    QCOMPARE(TextColour(*shown.link), kBlue);
    QCOMPARE(shown.link->ActiveColor, kPurple);
    QVERIFY(shown.link->font().underline());

    // The target is handed on while the text still shows the active colour.
    QColor colourWhenOpened;
    // The lambda runs inside the clicked emission. It captures the colour shown at the moment the
    // target is handed on, before the release restores the rest colour.
    connect(shown.link, &TGrlink::clicked, this, [&] { colourWhenOpened = TextColour(*shown.link); });
    QTest::mousePress(shown.link, Qt::LeftButton);
    QCOMPARE(TextColour(*shown.link), kPurple);
    QTest::mouseRelease(shown.link, Qt::LeftButton);
    QCOMPARE(colourWhenOpened, kPurple);
    QCOMPARE(TextColour(*shown.link), kBlue);

    // ActiveColor is a plain field. Changing it after construction must still affect the next
    // press.
    shown.link->ActiveColor = Qt::red;  // read at each press
    QTest::mousePress(shown.link, Qt::LeftButton);
    QCOMPARE(TextColour(*shown.link), QColor(Qt::red));
    QTest::mouseRelease(shown.link, Qt::LeftButton);
    QCOMPARE(TextColour(*shown.link), kBlue);
}

void GrlinkTest::releaseOutsideOpensNothing()
{
    ShownLink shown("https://example.org/");
    // The press is at (5, 5), inside the link. The move and release are at (300, 5), outside it,
    // so the click never completes.
    QTest::mousePress(shown.link, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(shown.link, QPoint(300, 5));
    QTest::mouseRelease(shown.link, Qt::LeftButton, {}, QPoint(300, 5));
    QCOMPARE(TextColour(*shown.link), kBlue);
    QVERIFY(shown.desktop.openedUrls.isEmpty());
}

void GrlinkTest::doubleClickOpensOnce()
{
    ShownLink shown("https://example.org/");
    // A double click reaches the label as press, release, double-click press, release.
    QTest::mouseClick(shown.link, Qt::LeftButton);
    // Across the single click, the double click and the final release, exactly one address may be
    // handed on.
    QTest::mouseDClick(shown.link, Qt::LeftButton);
    QCOMPARE(TextColour(*shown.link), kPurple);  // the second press shows the colour too
    QTest::mouseRelease(shown.link, Qt::LeftButton);
    QCOMPARE(shown.desktop.openedUrls.size(), 1);
    QCOMPARE(TextColour(*shown.link), kBlue);
}

void GrlinkTest::rightClickLeavesColourAndOffersCopy()
{
    // The caption and URL differ, so a later compare can tell which one Copy uses.
    ShownLink shown("someone@example.org", "mailto:?subject=Tarnwell");
    QTest::mousePress(shown.link, Qt::RightButton);
    QCOMPARE(TextColour(*shown.link), kBlue);
    QTest::mouseRelease(shown.link, Qt::RightButton);
    QVERIFY(shown.desktop.openedUrls.isEmpty());
    // The menu is read without being shown, and must hold exactly one action, named Copy.
    const QList<QAction*> items = shown.link->ContextMenu()->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.front()->text(), QStringLiteral("Copy"));
    QCOMPARE(shown.link->ContextMenu()->parent(), shown.link);  // lives as long as the link
}

void GrlinkTest::copyPutsTheCaptionOnTheClipboard()
{
    ShownLink shown("write about it", "mailto:?subject=Tarnwell");
    // The clipboard is set to "old" first, so the compare proves Copy replaced it.
    shown.desktop.clipboard = "old";
    // The action is triggered directly, with no menu popup or mouse event.
    shown.link->ContextMenu()->actions().front()->trigger();
    QCOMPARE(shown.desktop.clipboard, QStringLiteral("write about it"));  // the caption, not the URL
}

void GrlinkTest::handCursor()
{
    ShownLink shown("x");
    const QCursor cursor = shown.link->cursor();
    // BitmapCursor means the cursor is drawn from the link's own pixmap, not a system shape; the
    // hot spot sits at x 5 on the top row.
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(5, 0));
    // Converting to ARGB32 makes qAlpha read each pixel's alpha whatever format the pixmap had.
    const QImage picture = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(picture.size(), QSize(32, 32));
    // Only opaque pixels are collected, and they must all be pure black or pure white.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(picture.pixel(x, y)) != 0)
                colours.insert(picture.pixel(x, y));
    QCOMPARE(colours, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    QCOMPARE(picture.pixel(5, 0), qRgb(0, 0, 0));  // the fingertip is the hot spot
}

void GrlinkTest::anAddressThatCannotBeOpenedIsNamed_data()
{
    // opener is the body of a shell script installed as xdg-open. $0 is the script's own path, so
    // the address it receives as $1 is written beside it to xdg-open.address. The script then
    // exits with 0 or 3.
    QTest::addColumn<QString>("opener");  // the xdg-open on PATH; empty: none
    QTest::addColumn<bool>("handedOn");
    QTest::addColumn<bool>("named");
    QTest::newRow("opened") << "printf '%s' \"$1\" > \"$0.address\"; exit 0" << true << false;
    QTest::newRow("no program takes it") << "printf '%s' \"$1\" > \"$0.address\"; exit 3" << true << true;
    // No script is made, and PATH then points only at an empty folder, so no xdg-open can be
    // found.
    QTest::newRow("no xdg-open") << "" << false << false;
}

void GrlinkTest::anAddressThatCannotBeOpenedIsNamed()
{
    // The desktop's own opener: a failure of xdg-open, which may come long
    // after the click, is named in a plain box; no xdg-open at all is the
    // caller's to name (a link shows the same box then).
    QFETCH(QString, opener);
    QFETCH(bool, handedOn);
    QFETCH(bool, named);
    QTemporaryDir bin;
    if (!opener.isEmpty()) {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n" + opener + "\n").toUtf8());
        script.close();
        // Owner read, write and execute let the shebang line run the script.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, so the scripted xdg-open is the only one the code under test
    // can find. PATH is put back right after OpenUrl, before any compare can return early.
    qputenv("PATH", bin.path().toUtf8());
    // While this ScriptedDesktop exists it records the message boxes that the real
    // QtDesktopServices shows.
    ScriptedDesktop recorder;  // takes the box
    QtDesktopServices real;
    const QString address = "mailto:?subject=Tarnwell";
    // The result only tells whether xdg-open was started with the address. A failure reported by
    // xdg-open comes later and shows up only as a message.
    const bool result = real.OpenUrl(address);
    qputenv("PATH", path);
    QCOMPARE(result, handedOn);
    // Waits until the application has no QProcess children left. By then the opener has ended and
    // any failure box has been recorded.
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty());  // xdg-open has ended
    QCOMPARE(recorder.messages, named ? QStringList{"Could not open " + address} : QStringList{});
    if (handedOn) {
        // The file the script wrote proves the address reached xdg-open unchanged as its one
        // argument.
        QFile handed(bin.filePath("xdg-open.address"));
        QVERIFY(handed.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(handed.readAll()), address);
    }

    // A link whose address is not handed on names it too.
    ShownLink shown("write about it", address);
    // With opensUrls false the scripted desktop refuses every address, so the link's own failure
    // message is exercised.
    shown.desktop.opensUrls = false;
    QTest::mouseClick(shown.link, Qt::LeftButton);
    QCOMPARE(shown.desktop.messages, QStringList{"Could not open " + address});
}

QTEST_MAIN(GrlinkTest)
#include "grlink_test.moc"
