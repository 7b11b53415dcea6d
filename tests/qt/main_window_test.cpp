// The main window: its layout as a table, the rules for what fits where, the
// transparency and addons-folder handlers, Esc, the operation displays and
// the application error box.

#include "app/qt/application_error.h"
#include "app/qt/unit1.h"
#include "controls/qt/grlink.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "tests/qt/scripted_desktop.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QThread>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

using namespace tarnwell;
using tarnwell::test::FreshUserFolders;
using tarnwell::test::ScriptedDesktop;

namespace {

// Sentinel width in the layout table. Such a row checks only the position, and requires the
// widget's size to equal its sizeHint rather than a fixed rectangle.
constexpr int kSizedToText = -1;

// A started window on a fresh configuration, with scripted dialogs.
struct Started {
    Started()
    {
        // FormCreate runs the window's start-up on the fresh settings. Any boxes it shows are then
        // cleared, so each test sees only the events it causes.
        form.FormCreate();
        desktop.events.clear();
    }
    // Members are constructed in order. The fresh user folders exist before the scripted desktop
    // and the form, and the form is destroyed first.
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
};

// What the application does with an error that escapes an event handler.
template <typename Handler>
void EscapesAHandler(Handler&& handler)
{
    // Every exception, whatever its type, is passed to ShowCurrentException. The tests then read
    // the resulting box text from ScriptedDesktop's applicationErrors.
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void hasAllComponentsUnderTheirNames();
    void tabPages();
    void windowProperties();
    void everyTextFitsAndNothingOverlaps();
    void tabGoesRoundThePageShownInReadingOrder_data();
    void tabGoesRoundThePageShownInReadingOrder();
    void spaceAndEnterPressTheFocusedControl_data();
    void spaceAndEnterPressTheFocusedControl();
    void aLinkShowsItsFocus();
    void pictures();
    void aboutTabRows();

    void percentageText_data();
    void percentageText();
    void transparencyFollowsCheckBoxAndBar();
    void trackBarClampsAndIgnoresUnchangedPositions();
    void offerWithStoredFolderAsksNothing();
    void offerWithoutFolder_data();
    void offerWithoutFolder();
    void changeFolder_data();
    void changeFolder();
    void handlerErrorsGoToTheApplicationErrorBox();

    void escapePressesCancelOfTheTabShown_data();
    void escapePressesCancelOfTheTabShown();
    void escapeCancelsBeforeTheWindowIsActiveAgain();
    void bannerOpensTheMakersPage();
    void anAddressThatCannotBeOpenedIsNamed();

    void tabDisplayShowsStatusAndResult();
    void pumpDeliversAPendingCancelClick();
    void tabDisplayScalesPastTwoGigabytes_data();
    void tabDisplayScalesPastTwoGigabytes();
    void operationDisablesStartingButtonsAndDefersClose();
    void displayIsUpToDateWhenARunEndsOrFails_data();
    void displayIsUpToDateWhenARunEndsOrFails();

    void applicationErrorFullStop_data();
    void applicationErrorFullStop();
    void fileErrorsNameTheFile();
    void boxesShowTheirWholeCaption_data();
    void boxesShowTheirWholeCaption();
};

void MainWindowTest::layout_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");  // width kSizedToText: a label sized to its text
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("shown");

    // The row name is also the object name that layout() looks up. enabled and shown default to
    // true.
    const auto row = [](const char* name, const char* parent, const char* cls, QRect rect, const QString& text,
                        const QString& hint, bool enabled = true, bool shown = true) {
        QTest::newRow(name) << QString::fromUtf8(parent) << QString::fromUtf8(cls) << rect << text << hint
                            << enabled << shown;
    };
    const auto label = [&](const char* name, const char* parent, int x, int y, const QString& text,
                           bool shown = true) {
        // Labels take the kSizedToText width. Their height of 0 is never compared.
        row(name, parent, "QLabel", QRect(x, y, kSizedToText, 0), text, QString(), true, shown);
    };
    // An empty string stands for no text or no tooltip. Progress bars, sliders, lists, frames and
    // tab widgets always compare with it.
    const QString none;

    // After the first start: the layout states, the caption set by
    // InitMainWindow and Label16 hidden.
    row("PageControl1", "Form1", "QTabWidget", QRect(0, 0, 487, 403), none, none);
    // Panel1 starts where PageControl1 ends. 403 plus 96 gives the window height of 499 checked in
    // windowProperties.
    row("Panel1", "Form1", "QFrame", QRect(0, 403, 487, 96), none, none);

    label("Label18", "GroupBox4", 16, 24,
          "Select folder with new or modified files, select pbo file which you want to");
    label("Label19", "GroupBox4", 16, 40, "modify & press patch button");
    row("Edit1", "GroupBox4", "QLineEdit", QRect(16, 56, 361, 21), none, "Selected folder");
    row("Button4", "GroupBox4", "QPushButton", QRect(392, 54, 75, 25), "Select folder",
        "Select directory with new files");
    row("Edit2", "GroupBox4", "QLineEdit", QRect(16, 88, 361, 21), none, "File for patching");
    row("Button5", "GroupBox4", "QPushButton", QRect(392, 86, 75, 25), "Select pbo", "Select pbo for patching");
    row("Button6", "GroupBox4", "QPushButton", QRect(392, 118, 75, 25), "Patch pbo", "Patch it!");
    row("ListBox1", "GroupBox4", "QListWidget", QRect(16, 120, 361, 135), none, "List of files in selected folder");
    label("Label14", "GroupBox4", 384, 152, "Label14", false);
    label("Label15", "GroupBox4", 384, 168, "Label15", false);
    row("ProgressBar2", "GroupBox4", "QProgressBar", QRect(8, 272, 457, 17), none, none);
    label("StatusString2", "GroupBox4", 8, 296, "StatusString2", false);
    row("Button8", "GroupBox4", "QPushButton", QRect(184, 320, 75, 25), "Cancel", "Cancel patching");
    label("ResultString2", "GroupBox4", 8, 352, "ResultString2", false);

    row("Button1", "GroupBox2", "QPushButton", QRect(16, 24, 75, 25), "Pack", "Pack folder to pbo file");
    row("Button2", "GroupBox2", "QPushButton", QRect(96, 24, 75, 25), "Unpack", "Unpack pbo file");
    row("ProgressBar1", "GroupBox2", "QProgressBar", QRect(8, 272, 457, 17), none, none);
    label("StatusString1", "GroupBox2", 8, 296, "StatusString1", false);
    row("Button3", "GroupBox2", "QPushButton", QRect(184, 320, 75, 25), "Cancel", "Cancel");
    label("ResultString1", "GroupBox2", 8, 352, "ResultString1", false);

    row("CheckBox1", "GroupBox5", "QCheckBox", QRect(16, 40, 161, 17), "Enable alpha blending effects",
        "Enable alpha blending effects");
    // TrackBar1 starts disabled; in transparencyFollowsCheckBoxAndBar, ticking CheckBox1 enables
    // it.
    row("TrackBar1", "GroupBox5", "QSlider", QRect(16, 64, 449, 20), none, none, false);
    label("Label16", "GroupBox5", 224, 88, "Label16", false);
    row("SpeedButton1", "GroupBox5", "QToolButton", QRect(16, 104, 38, 38), none, "Create Shortcut");
    row("CheckBox2", "GroupBox5", "QCheckBox", QRect(16, 160, 233, 17),
        "Offer to create packed file in Addons folder", "Offer to create packed file in Addons folder");
    label("Label17", "GroupBox5", 16, 184, "Operation Flashpoint Addons folder:");
    // Edit3 and Button7 start disabled; clicking CheckBox2 with a stored folder enables them.
    row("Edit3", "GroupBox5", "QLineEdit", QRect(16, 200, 369, 21), none, "Addons folder", false);
    row("Button7", "GroupBox5", "QPushButton", QRect(392, 198, 75, 25), "Change", "Change path to addon folder",
        false);
    row("CheckBox3", "GroupBox5", "QCheckBox", QRect(16, 232, 97, 17), "Create backups",
        "Create backups if file exists");
    row("CheckBox4", "GroupBox5", "QCheckBox", QRect(16, 256, 177, 17), "Unpack config.bin as config.cpp",
        "Write binarized configs (config.bin, mission.sqm, *.rvmat) as text when unpacking");

    row("Image2", "GroupBox3", "QLabel", QRect(16, 24, 32, 32), none, none);
    label("Label1", "GroupBox3", 64, 24, "Tarnwell v0.9 beta");
    row("GroupBox6", "GroupBox3", "QGroupBox", QRect(64, 112, 241, 97), "Built with", none);

    row("GroupBox1", "Panel1", "QGroupBox", QRect(1, 1, 485, 94), none, none);
    row("Image1", "GroupBox1", "QLabel", QRect(8, 27, 468, 60), none, none);
}

void MainWindowTest::layout()
{
    QFETCH(QString, parent);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(bool, enabled);
    QFETCH(bool, shown);

    Started started;
    // The data tag is the row name and so the object name, which must be unique for findChild to
    // pick the intended widget.
    auto* widget = started.form.findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(QString::fromUtf8(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // For labels sized to their text, only the top-left corner is fixed. Their size must be
    // exactly what the font makes of the text.
    if (geometry.width() == kSizedToText) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    QString shownText;
    // Whatever widget type it is, the shown text is read from the matching accessor. Widgets of
    // any other type keep an empty string.
    if (auto* l = qobject_cast<QLabel*>(widget))
        shownText = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(widget))
        shownText = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(widget))
        shownText = e->text();
    else if (auto* g = qobject_cast<QGroupBox*>(widget))
        shownText = g->title();
    QCOMPARE(shownText, text);
    QCOMPARE(widget->toolTip(), hint);
    QCOMPARE(widget->isEnabled(), enabled);
    // isHidden is used rather than isVisible because the form is never shown here, so every widget
    // would report not visible.
    QCOMPARE(!widget->isHidden(), shown);
    // Every line edit in the table must also be read-only.
    if (auto* e = qobject_cast<QLineEdit*>(widget))
        QVERIFY(e->isReadOnly());
}

void MainWindowTest::hasAllComponentsUnderTheirNames()
{
    Started started;
    TForm1& f = started.form;
    // Each member pointer is paired with the object name it must carry.
    const QList<std::pair<QObject*, const char*>> members = {
        {f.PageControl1, "PageControl1"}, {f.Panel1, "Panel1"}, {f.XPManifest1, "XPManifest1"},
        {f.OpenDialog1, "OpenDialog1"}, {f.SaveDialog1, "SaveDialog1"}, {f.TabSheet1, "TabSheet1"},
        {f.TabSheet2, "TabSheet2"}, {f.TabSheet3, "TabSheet3"}, {f.TabSheet4, "TabSheet4"},
        {f.GroupBox1, "GroupBox1"}, {f.GroupBox2, "GroupBox2"}, {f.GroupBox3, "GroupBox3"},
        {f.GroupBox4, "GroupBox4"}, {f.GroupBox5, "GroupBox5"}, {f.GroupBox6, "GroupBox6"},
        {f.Label1, "Label1"}, {f.Label2, "Label2"}, {f.Label3, "Label3"}, {f.Label4, "Label4"},
        {f.Label5, "Label5"}, {f.Label6, "Label6"}, {f.Label7, "Label7"}, {f.Label8, "Label8"},
        {f.Label9, "Label9"}, {f.Label10, "Label10"}, {f.Label11, "Label11"}, {f.Label12, "Label12"},
        {f.Label13, "Label13"}, {f.Label14, "Label14"}, {f.Label15, "Label15"}, {f.Label16, "Label16"},
        {f.Label17, "Label17"}, {f.Label18, "Label18"}, {f.Label19, "Label19"},
        {f.StatusString1, "StatusString1"}, {f.StatusString2, "StatusString2"},
        {f.ResultString1, "ResultString1"}, {f.ResultString2, "ResultString2"}, {f.Button1, "Button1"},
        {f.Button2, "Button2"}, {f.Button3, "Button3"}, {f.Button4, "Button4"}, {f.Button5, "Button5"},
        {f.Button6, "Button6"}, {f.Button7, "Button7"}, {f.Button8, "Button8"}, {f.Grlink1, "Grlink1"},
        {f.Grlink2, "Grlink2"}, {f.Grlink3, "Grlink3"}, {f.Grlink4, "Grlink4"}, {f.Edit1, "Edit1"},
        {f.Edit2, "Edit2"}, {f.Edit3, "Edit3"}, {f.CheckBox1, "CheckBox1"}, {f.CheckBox2, "CheckBox2"},
        {f.CheckBox3, "CheckBox3"}, {f.CheckBox4, "CheckBox4"}, {f.ProgressBar1, "ProgressBar1"},
        {f.ProgressBar2, "ProgressBar2"}, {f.Image1, "Image1"}, {f.Image2, "Image2"}, {f.ListBox1, "ListBox1"},
        {f.SpeedButton1, "SpeedButton1"}, {f.TrackBar1, "TrackBar1"}};
    QSet<QString> names;
    for (const auto& [object, name] : members) {
        QVERIFY2(object, name);
        QCOMPARE(object->objectName(), QString::fromUtf8(name));
        // findChildren by name must return exactly this one object, so no other child may share
        // the name.
        QCOMPARE(f.findChildren<QObject*>(QString::fromUtf8(name)), QList<QObject*>{object});
        names.insert(QString::fromUtf8(name));
    }
    // The set must hold 64 distinct names, so a name listed twice makes this compare fail.
    QCOMPARE(names.size(), 64);
    // The global Form1 must point at the form just created.
    QCOMPARE(Form1, &f);
    for (TGrlink* link : {f.Grlink1, f.Grlink2, f.Grlink3, f.Grlink4}) {
        // Each link starts underlined, blue and with non-blank text.
        QVERIFY(link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(!link->text().trimmed().isEmpty());
    }
    // Grlink2 and Grlink4 share one mailto address whose subject is Tarnwell.
    QCOMPARE(f.Grlink2->URL, f.Grlink4->URL);
    QVERIFY(f.Grlink4->URL.startsWith("mailto:"));
    QVERIFY(f.Grlink4->URL.contains("subject=Tarnwell"));
    QCOMPARE(f.Label3->text(), f.Label5->text());
}

void MainWindowTest::tabPages()
{
    Started started;
    TForm1& f = started.form;
    // Each entry gives the page, its tab caption, the group box placed on it and that box's title,
    // in tab order.
    const QList<std::tuple<QWidget*, QString, QGroupBox*, QString>> pages = {
        {f.TabSheet1, "Tarnwell", f.GroupBox4, "Tarnwell"},
        {f.TabSheet2, "Pack/Unpack", f.GroupBox2, "Pack/Unpack pbo files"},
        {f.TabSheet3, "Settings", f.GroupBox5, "Settings"},
        {f.TabSheet4, "About", f.GroupBox3, "About"}};
    QCOMPARE(f.PageControl1->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto& [page, caption, box, title] = pages[i];
        QCOMPARE(f.PageControl1->widget(i), page);
        QCOMPARE(f.PageControl1->tabText(i), caption);
        // Tabs carry captions only, no icons.
        QVERIFY(f.PageControl1->tabIcon(i).isNull());
        QCOMPARE(box->parentWidget(), page);
        QCOMPARE(box->title(), title);
    }
    QCOMPARE(f.PageControl1->currentWidget(), f.TabSheet1);
}

void MainWindowTest::windowProperties()
{
    Started started;
    TForm1& f = started.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarnwell v0.9 beta"));
    QCOMPARE(f.size(), QSize(487, 499));
    // Equal minimum and maximum sizes fix the window at 487 by 499.
    QCOMPARE(f.minimumSize(), f.maximumSize());  // not resizable
    QCOMPARE(f.pos(), QPoint(249, 127));
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(48, 48)));
    // Alpha blending starts off, at the fully opaque value of 255.
    QVERIFY(!f.AlphaBlend());
    QCOMPARE(f.AlphaBlendValue(), 255);
}

void MainWindowTest::everyTextFitsAndNothingOverlaps()
{
    // Layout texts and pictures stay inside their parents and clear of their
    // neighbours; buttons and check boxes show their whole caption.
    Started started;
    TForm1& f = started.form;
    // The form is shown and exposed, so the checks run on the sizes and fonts actually in use on
    // screen.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (int i = 0; i < f.PageControl1->count(); ++i)
        f.PageControl1->setCurrentIndex(i);  // every page laid out
    const QList<QWidget*> containers = {f.GroupBox4, f.GroupBox2, f.GroupBox5, f.GroupBox3, f.GroupBox6,
                                        f.GroupBox1};
    for (QWidget* container : containers) {
        QList<QWidget*> children;
        for (QObject* child : container->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Unnamed children and the ones whose names start with qt_ are skipped. Only the
            // form's own controls are compared.
            if (w && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                children << w;
        }
        for (QWidget* w : children) {
            const QString name = w->objectName();
            // The container's rect and the child's geometry are both in the container's
            // coordinates, so containment is a direct check.
            QVERIFY2(container->rect().contains(w->geometry()), qPrintable(name + " leaves its parent"));
            if (auto* box = qobject_cast<QCheckBox*>(w))
                QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(name + " cuts its text"));
            if (auto* button = qobject_cast<QPushButton*>(w)) {
                const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
                // The caption's pixel width plus 8 pixels of margin must fit within the button.
                QVERIFY2(textWidth + 8 <= button->width(), qPrintable(name + " cuts its text"));
            }
            for (QWidget* other : children) {
                // Comparing names with > checks each pair of siblings once, not twice.
                if (other != w && other->objectName() > name)
                    QVERIFY2(!w->geometry().intersects(other->geometry()),
                             qPrintable(name + " overlaps " + other->objectName()));
            }
        }
    }
    // The group boxes leave room for the result line at the bottom of the tab.
    QVERIFY(f.GroupBox2->height() >= f.ResultString1->geometry().bottom() + 1);
}

void MainWindowTest::tabGoesRoundThePageShownInReadingOrder_data()
{
    // A negative tab means the same page with its optional controls enabled. The data value -2 is
    // the Settings page with TrackBar1, Edit3 and Button7 reachable.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("order");  // after the tab bar; disabled controls are passed over
    QTest::newRow("patch") << 0
                           << QStringList{"Edit1",    "Button4", "Edit2",   "Button5",
                                          "ListBox1", "Button6", "Button8", "Grlink2"};
    QTest::newRow("pack/unpack") << 1 << QStringList{"Button1", "Button2", "Button3", "Grlink2"};
    QTest::newRow("settings") << 2 << QStringList{"CheckBox1", "SpeedButton1", "CheckBox2", "CheckBox3", "CheckBox4",
                                                                 "Grlink2"};
    QTest::newRow("settings, all enabled") << -2
                                           << QStringList{"CheckBox1", "TrackBar1", "SpeedButton1", "CheckBox2",
                                                          "Edit3",     "Button7",   "CheckBox3",    "CheckBox4", "Grlink2"};
    QTest::newRow("about") << 3 << QStringList{"Grlink1", "Grlink4", "Grlink3", "Grlink2"};
}

void MainWindowTest::tabGoesRoundThePageShownInReadingOrder()
{
    QFETCH(int, tab);
    QFETCH(QStringList, order);
    Started started;
    TForm1& f = started.form;
    // The optional controls are enabled directly instead of ticking CheckBox2. Ticking it with no
    // stored folder would bring up a message and a folder picker.
    if (tab < 0) {
        tab = -tab;
        f.CheckBox1->setChecked(true);
        f.TrackBar1->setEnabled(true);
        f.Edit3->setEnabled(true);
        f.Button7->setEnabled(true);
    }
    f.show();
    f.activateWindow();
    // Keyboard focus only reaches an active window, so the Tab presses need the form active first.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PageControl1->setCurrentIndex(tab);
    QTabBar* tabBar = f.PageControl1->tabBar();
    tabBar->setFocus();
    // Returns the focused widget's object name, or an empty string when nothing has the focus.
    const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    // Round and back to the tab bar, forwards and backwards.
    QStringList forwards;
    // One press per control plus one more must bring the focus back to the tab bar. The
    // pack/unpack row lists 4 controls, so 5 presses end on the tab bar.
    for (int i = 0; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forwards << focused();
    }
    QCOMPARE(forwards, order + QStringList{tabBar->objectName()});
    QStringList backwards;
    for (int i = 0; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Prepending makes the backward walk read in forward order, so it must begin with the tab
        // bar.
        backwards.prepend(focused());
    }
    QCOMPARE(backwards, QStringList{tabBar->objectName()} + order);
    QCOMPARE(f.PageControl1->currentIndex(), tab);  // Tab moves the focus, not the page
}

void MainWindowTest::spaceAndEnterPressTheFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");  // what the desktop shows; empty: nothing
    for (const auto& [name, key] : {std::pair<const char*, int>{"Space", Qt::Key_Space},
                                    {"Enter", Qt::Key_Return},
                                    {"keypad Enter", Qt::Key_Enter}}) {
        // Space, Return and keypad Enter each get a row for Button4, which opens a folder picker,
        // and for Grlink2, which opens its address.
        QTest::newRow(qPrintable(QStringLiteral("Select folder, ") + name)) << "Button4" << key << "picker";
        QTest::newRow(qPrintable(QStringLiteral("a link, ") + name)) << "Grlink2" << key << "open";
    }
    // CheckBox3 starts ticked. Space unticks it, and Enter must leave it as it was.
    QTest::newRow("a check box, Space") << "CheckBox3" << int(Qt::Key_Space) << "unticked";
    QTest::newRow("a check box, Enter") << "CheckBox3" << int(Qt::Key_Return) << "";
    QTest::newRow("the shortcut button, Enter") << "SpeedButton1" << int(Qt::Key_Return) << "shortcut";
}

void MainWindowTest::spaceAndEnterPressTheFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, pressed);
    Started started;
    TForm1& f = started.form;
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto* target = f.findChild<QWidget*>(control);
    QVERIFY(target);
    // SpeedButton1 and CheckBox3 are on the Settings page. The other controls under test are
    // reachable on the first page.
    f.PageControl1->setCurrentWidget(control == "SpeedButton1" || control == "CheckBox3" ? f.TabSheet3 : f.TabSheet1);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // The fresh folders hold no user-dirs.dirs, so the shortcut is expected in the home Desktop
    // folder. That folder is created so the button has somewhere to write.
    const QString shortcut = QDir(QDir::homePath() + "/Desktop").filePath("Tarnwell.desktop");
    QDir().mkpath(QDir::homePath() + "/Desktop");
    // Keypad Enter is sent with KeypadModifier, as a keypad press would carry it.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // Every effect found is collected. A key that triggers more than one thing therefore fails the
    // single-item compare.
    QStringList shown;
    if (!started.desktop.pickerTitles.isEmpty())
        shown << "picker";
    if (!started.desktop.openedUrls.isEmpty())
        shown << "open";
    if (!f.CheckBox3->isChecked())
        shown << "unticked";
    if (QFile::exists(shortcut))
        shown << "shortcut";
    QCOMPARE(shown, pressed.isEmpty() ? QStringList{} : QStringList{pressed});
}

void MainWindowTest::aLinkShowsItsFocus()
{
    Started started;
    TForm1& f = started.form;
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PageControl1->setCurrentWidget(f.TabSheet4);
    QCOMPARE(f.Grlink1->focusPolicy(), Qt::TabFocus);  // a mouse click takes no focus
    // The link is grabbed while unfocused, so a focus frame shows up as a pixel difference between
    // images.
    const QImage plain = f.Grlink1->grab().toImage();
    f.PageControl1->tabBar()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Grlink1);
    QVERIFY2(f.Grlink1->grab().toImage() != plain, "no focus frame");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Once the focus moves on, the link must look exactly as before.
    QCOMPARE(f.Grlink1->grab().toImage(), plain);
}

void MainWindowTest::pictures()
{
    Started started;
    TForm1& f = started.form;
    const QPixmap emblem = f.Image2->pixmap();
    QCOMPARE(emblem.size(), QSize(32, 32));
    const QImage image = emblem.toImage();
    QCOMPARE(qAlpha(image.pixel(0, 31)), 0);    // the bottom-left colour is not drawn
    QCOMPARE(qAlpha(image.pixel(16, 16)), 255);  // the emblem itself is
    QCOMPARE(f.Image1->pixmap().size(), QSize(468, 60));
    QCOMPARE(f.SpeedButton1->iconSize(), QSize(32, 32));
    QVERIFY(!f.SpeedButton1->icon().isNull());
    QVERIFY(f.SpeedButton1->autoRaise());
}

void MainWindowTest::aboutTabRows()
{
    Started started;
    TForm1& f = started.form;
    // Each link follows its lead-in on the same row, right after its text:
    // about a blank's width on, no wide gap, no overlap.
    const QList<std::tuple<QLabel*, TGrlink*, QPoint>> rows = {{f.Label2, f.Grlink1, {64, 40}},
                                                              {f.Label5, f.Grlink4, {64, 56}},
                                                              {f.Label4, f.Grlink3, {64, 72}},
                                                              {f.Label3, f.Grlink2, {8, 10}}};
    for (const auto& [lead, link, at] : rows) {
        QCOMPARE(lead->pos(), at);
        QCOMPARE(link->y(), at.y());
        // textEnd is where the lead-in's drawn text stops. With the lead-in at x 64, text 100
        // pixels wide and a 4-pixel blank, the link must start past the label's right edge and no
        // further than x 169.
        const int textEnd = lead->x() + lead->fontMetrics().horizontalAdvance(lead->text());
        const int blank = lead->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        QVERIFY2(link->x() > lead->geometry().right(), qPrintable(link->objectName()));
        QVERIFY2(link->x() - textEnd <= blank + 1, qPrintable(link->objectName() + " stands apart from its text"));
    }
    // The crew box: names on the left at 8, the second column's right edges at 232.
    const QList<std::pair<QLabel*, QLabel*>> crew = {
        {f.Label6, f.Label10}, {f.Label7, f.Label11}, {f.Label8, f.Label13}, {f.Label9, f.Label12}};
    // Crew rows start at y 24 and step by 16, giving 24, 40, 56 and 72.
    int top = 24;
    for (const auto& [name, role] : crew) {
        QCOMPARE(name->pos(), QPoint(8, top));
        QCOMPARE(role->y(), top);
        // The second column's labels end exactly at x 232, so each of them is right-aligned to
        // that edge.
        QCOMPARE(role->x() + role->width(), 232);
        QVERIFY(name->geometry().right() < role->x());
        top += 16;
    }
}

void MainWindowTest::percentageText_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // The table matches position times 100 divided by 255, rounded to the nearest whole number.
    // 104 gives 40.78, shown as 41. 128 gives 50.2, shown as 50.
    const QList<std::pair<int, const char*>> table = {{102, "40 %"}, {103, "40 %"}, {104, "41 %"},
                                                      {127, "50 %"}, {128, "50 %"}, {200, "78 %"},
                                                      {254, "100 %"}, {255, "100 %"}};
    for (const auto& [position, text] : table)
        QTest::addRow("%d", position) << position << QString::fromUtf8(text);
}

void MainWindowTest::percentageText()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PercentageText(position)), text);
}

void MainWindowTest::transparencyFollowsCheckBoxAndBar()
{
    Started started;
    TForm1& f = started.form;
    // With the bar at its top position after a fresh start, ticking turns blending on at 255 and
    // shows 100 %.
    f.CheckBox1->click();
    QVERIFY(f.AlphaBlend());
    QCOMPARE(f.AlphaBlendValue(), 255);
    QVERIFY(f.TrackBar1->isEnabled());
    QVERIFY(!f.Label16->isHidden());
    QCOMPARE(f.Label16->text(), QStringLiteral("100 %"));

    // The bar's minimum is 102, which is 40 % and the lowest blend level.
    f.TrackBar1->setValue(f.TrackBar1->minimum());  // the thumb dragged fully left
    QCOMPARE(f.AlphaBlendValue(), 102);
    QCOMPARE(f.Label16->text(), QStringLiteral("40 %"));
    // Window opacity is the blend value divided by 255.
    QCOMPARE(f.windowOpacity(), 102 / 255.0);

    // Unticking restores full opacity but keeps the bar at 102.
    f.CheckBox1->click();
    QVERIFY(!f.AlphaBlend());
    QCOMPARE(f.windowOpacity(), 1.0);
    QVERIFY(f.Label16->isHidden());
    QVERIFY(!f.TrackBar1->isEnabled());
    QCOMPARE(f.TrackBar1->value(), 102);
    // The bar still moves while disabled, but its handler does not change the blend value while
    // blending is off.
    f.TrackBar1->setValue(180);  // no effect while blending is off
    QCOMPARE(f.AlphaBlendValue(), 102);
    QCOMPARE(f.windowOpacity(), 1.0);

    f.CheckBox1->click();  // ticked again: the bar's position is the level
    QCOMPARE(f.AlphaBlendValue(), 180);
    // 180 divided by 255 is 70.6 %, shown rounded as 71 %.
    QCOMPARE(f.Label16->text(), QStringLiteral("71 %"));
}

void MainWindowTest::trackBarClampsAndIgnoresUnchangedPositions()
{
    Started started;
    TForm1& f = started.form;
    f.CheckBox1->setChecked(true);
    QSignalSpy changes(f.TrackBar1, &QSlider::valueChanged);
    // 50 is below the minimum and is clamped to 102, a change from 255 and so one signal.
    f.TrackBar1->setValue(50);
    QCOMPARE(f.TrackBar1->value(), 102);
    f.TrackBar1->setValue(40);  // clamps to the same position: no change
    // 300 is clamped to the maximum of 255, a second change. Together with the clamped 40, which
    // emitted nothing, the count is 2.
    f.TrackBar1->setValue(300);
    QCOMPARE(f.TrackBar1->value(), 255);
    QCOMPARE(changes.size(), 2);
    QSignalSpy toggles(f.CheckBox1, &QCheckBox::toggled);
    f.CheckBox1->setChecked(true);  // unchanged: its handler does not run
    QCOMPARE(toggles.size(), 0);
}

void MainWindowTest::offerWithStoredFolderAsksNothing()
{
    Started started;
    TForm1& f = started.form;
    // Settings are written after FormCreate, so the stored folder must be read when CheckBox2 is
    // clicked, not at start-up.
    started.folders.WriteSettings(R"({"BLEND":0,"BLENDVALUE":255,"COPYTOADDONS":0,"BACKUPS":1,)"
                                  R"("ADDONSFOLDER":"/games/ofp/Addons"})");
    f.CheckBox2->click();
    // With a folder stored, ticking shows no message and opens no picker.
    QVERIFY(started.desktop.events.isEmpty());
    QCOMPARE(f.Edit3->text(), QStringLiteral("/games/ofp/Addons"));
    QVERIFY(f.Edit3->isEnabled());
    QVERIFY(f.Edit3->isReadOnly());
    QVERIFY(f.Button7->isEnabled());
    // Unticking disables the field and its button but leaves the path shown.
    f.CheckBox2->click();
    QVERIFY(!f.Edit3->isEnabled());
    QVERIFY(!f.Button7->isEnabled());
    QCOMPARE(f.Edit3->text(), QStringLiteral("/games/ofp/Addons"));  // still shown
}

void MainWindowTest::offerWithoutFolder_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("folder chosen") << false;
    QTest::newRow("picker cancelled") << true;
}

void MainWindowTest::offerWithoutFolder()
{
    QFETCH(bool, cancel);
    Started started;
    TForm1& f = started.form;
    // The system temp folder is used because it is a folder that exists.
    const QString chosen = QDir::tempPath();
    // Each queued answer serves one picker. nullopt stands for the user cancelling it.
    started.desktop.folderAnswers.push_back(cancel ? std::nullopt : std::optional<QString>(chosen));
    f.CheckBox2->click();
    // Without a stored folder, the message comes first and the picker follows.
    QCOMPARE(started.desktop.events,
             (QStringList{"message: You must select correct addons folder.", "picker"}));
    QCOMPARE(started.desktop.pickerTitles, QStringList{"Please specify a directory"});
    QCOMPARE(f.CheckBox2->isChecked(), !cancel);
    QCOMPARE(f.Button7->isEnabled(), !cancel);
    QCOMPARE(f.Edit3->isEnabled(), !cancel);
    QCOMPARE(f.Edit3->text(), cancel ? QString() : chosen);
    // ReadSettings gives the raw file, so only the key's presence is checked. A cancelled picker
    // must store no folder.
    QCOMPARE(started.folders.ReadSettings().contains("ADDONSFOLDER"), !cancel);
}

void MainWindowTest::changeFolder_data()
{
    QTest::addColumn<QString>("answer");  // empty: cancelled
    QTest::addColumn<QString>("stored");
    // One slash plus 300 letters makes 301 characters. Only the first 255 are expected to be shown
    // and stored.
    const QString longPath = "/" + QString(300, QChar('d'));
    QTest::newRow("cancelled changes nothing") << QString() << "/old/Addons";
    QTest::newRow("the same folder is stored again") << "/old/Addons" << "/old/Addons";
    QTest::newRow("another folder") << "/new/Addons" << "/new/Addons";
    QTest::newRow("the root") << "/" << "/";
    QTest::newRow("a folder named Error is not a cancel") << "/Error" << "/Error";
    QTest::newRow("cut to 255 characters") << longPath << longPath.left(255);
}

void MainWindowTest::changeFolder()
{
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    Started started;
    TForm1& f = started.form;
    started.folders.WriteSettings(R"({"BLEND":0,"BLENDVALUE":255,"COPYTOADDONS":1,"BACKUPS":1,)"
                                  R"("ADDONSFOLDER":"/old/Addons"})");
    // The settings file says COPYTOADDONS 1, and ticking here enables Button7 so it can be
    // clicked.
    f.CheckBox2->setChecked(true);
    started.desktop.folderAnswers.push_back(answer.isEmpty() ? std::nullopt : std::optional<QString>(answer));
    f.Button7->click();
    // Changing the folder opens the picker straight away, without the missing-folder message.
    QCOMPARE(started.desktop.events, QStringList{"picker"});
    QCOMPARE(f.Edit3->text(), stored);
    // The settings file is parsed as JSON so that ADDONSFOLDER is compared as a value.
    QCOMPARE(QJsonDocument::fromJson(started.folders.ReadSettings()).object().value("ADDONSFOLDER").toString(),
             stored);
}

void MainWindowTest::handlerErrorsGoToTheApplicationErrorBox()
{
    Started started;
    TForm1& f = started.form;
    // A folder now stands where the settings file was, so storing the chosen folder must fail.
    QFile::remove(started.folders.SettingsFile());
    QVERIFY(QDir().mkpath(started.folders.SettingsFile()));  // cannot be replaced
    started.desktop.folderAnswers.push_back(QStringLiteral("/new/Addons"));
    f.CheckBox2->click();
    // The write failure escapes the handler and reaches the application error box. Its text ends
    // in a quote, so no full stop is added.
    QCOMPARE(started.desktop.events,
             (QStringList{"message: You must select correct addons folder.", "picker",
                          "application error: Failed to set data for 'ADDONSFOLDER'"}));
    QCOMPARE(f.Edit3->text(), QString());  // not stored, not shown
    QVERIFY(f.isEnabled());                // and the window goes on
}

void MainWindowTest::escapePressesCancelOfTheTabShown_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("cancels");
    // A plain Esc cancels on every tab. Esc with Alt, Shift or Ctrl must not.
    QTest::newRow("patch tab") << 0 << int(Qt::NoModifier) << true;
    QTest::newRow("pack/unpack tab") << 1 << int(Qt::NoModifier) << true;
    QTest::newRow("settings tab") << 2 << int(Qt::NoModifier) << true;
    QTest::newRow("about tab") << 3 << int(Qt::NoModifier) << true;
    QTest::newRow("alt+esc") << 3 << int(Qt::AltModifier) << false;
    QTest::newRow("shift+esc") << 1 << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl+esc") << 0 << int(Qt::ControlModifier) << false;
}

void MainWindowTest::escapePressesCancelOfTheTabShown()
{
    QFETCH(int, tab);
    QFETCH(int, modifiers);
    QFETCH(bool, cancels);
    Started started;
    TForm1& f = started.form;
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PageControl1->setCurrentIndex(tab);
    f.PageControl1->tabBar()->setFocus();
    // CancelFlag is shared by the whole program. It is zeroed before and after, so no other test
    // sees a leftover cancel.
    CancelFlag.store(0);
    {
        // On the Settings and About tabs Esc stops a run; there is nothing
        // else to cancel there.
        FormLogic::OperationScope running(f.Logic());
        // The key goes to the form itself while the tab bar has the focus.
        QTest::keyClick(&f, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(CancelFlag.load(), cancels ? 1 : 0);
    CancelFlag.store(0);
}

void MainWindowTest::escapeCancelsBeforeTheWindowIsActiveAgain()
{
    // Right after a dialog has closed, the run starts while the window
    // system has not yet made the window the active one again. An Esc that
    // reaches the window then cancels all the same, whatever has the focus.
    Started started;
    TForm1& f = started.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // A second window is made active, so the form is shown but not active when the Esc arrives.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!f.isActiveWindow());
    // No operation scope is open here. Esc sent to the form or to any of these children must still
    // set CancelFlag.
    for (QWidget* target : QList<QWidget*>{&f, f.ListBox1, f.Edit2, f.PageControl1->tabBar()}) {
        CancelFlag.store(0);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(CancelFlag.load() == 1, qPrintable(target->objectName()));
    }
    // Esc in a window of its own (a dialog's) is that window's.
    CancelFlag.store(0);
    QTest::keyClick(&other, Qt::Key_Escape);
    QCOMPARE(CancelFlag.load(), 0);
}

void MainWindowTest::bannerOpensTheMakersPage()
{
    Started started;
    TForm1& f = started.form;
    f.show();
    QTest::mouseClick(f.Image1, Qt::LeftButton);
    QCOMPARE(started.desktop.openedUrls.size(), 1);
    // Clicking the banner must open the same address as Grlink1.
    QCOMPARE(started.desktop.openedUrls.front(), f.Grlink1->URL);
    QVERIFY(!f.Grlink1->URL.isEmpty());
}

void MainWindowTest::anAddressThatCannotBeOpenedIsNamed()
{
    // Whether refused at once or by the handler later, a plain box names the
    // address; the banner goes through the window's logic, a link by itself.
    Started started;
    TForm1& f = started.form;
    f.show();
    // From here on, the scripted desktop refuses every address.
    started.desktop.opensUrls = false;
    QTest::mouseClick(f.Image1, Qt::LeftButton);
    QTest::mouseClick(f.Grlink2, Qt::LeftButton);
    // One message per click, in click order: first the banner's address, then the link's.
    QCOMPARE(started.desktop.messages,
             (QStringList{"Could not open " + f.Grlink1->URL, "Could not open " + f.Grlink2->URL}));
}

void MainWindowTest::tabDisplayShowsStatusAndResult()
{
    Started started;
    TForm1& f = started.form;
    // Each tab display drives a status label, a progress bar and a result label. The bar is not
    // used in this test.
    const std::pair<TabDisplayLogic*, std::array<QWidget*, 3>> displays[] = {
        {&f.PackUnpackDisplay(), {f.StatusString1, f.ProgressBar1, f.ResultString1}},
        {&f.PatchDisplay(), {f.StatusString2, f.ProgressBar2, f.ResultString2}}};
    for (const auto& [display, widgets] : displays) {
        auto* status = static_cast<QLabel*>(widgets[0]);
        auto* result = static_cast<QLabel*>(widgets[2]);
        // The backslash in the status text must be shown as it is.
        display->SetStatus("Unpacking data\\config.bin");
        display->SetStatusVisible(true);
        QCOMPARE(status->text(), QStringLiteral("Unpacking data\\config.bin"));
        QVERIFY(!status->isHidden());
        // After its text changes, the status label is resized to fit it.
        QCOMPARE(status->size(), status->sizeHint());
        display->SetResult("Unpacked files: 3 (1024 bytes)");
        display->SetResultVisible(true);
        display->SetStatusVisible(false);
        QCOMPARE(result->text(), QStringLiteral("Unpacked files: 3 (1024 bytes)"));
        QVERIFY(!result->isHidden());
        QVERIFY(status->isHidden());
        display->ShowMessage("Could not delete /tmp/x");
        display->ProcessMessages();
    }
    // ShowMessage is recorded once per display, which gives the same text twice.
    QCOMPARE(started.desktop.messages, (QStringList{"Could not delete /tmp/x", "Could not delete /tmp/x"}));

    // Between two pumps the line keeps up with the engine lazily, but the
    // next pump shows the latest file.
    TabDisplayLogic& display = f.PackUnpackDisplay();
    // The first pump shows the status at once. The two updates that follow fall within the
    // display's pause between refreshes.
    display.SetStatusVisible(true);
    display.ProcessMessages();
    display.SetStatus("Packing a.paa");
    display.SetStatus("Packing b.paa");
    // qWait lets more than the display's interval pass, so the next pump must refresh and show
    // only the newer of the two names.
    QTest::qWait(20);
    display.ProcessMessages();
    QCOMPARE(f.StatusString1->text(), QStringLiteral("Packing b.paa"));
}

void MainWindowTest::pumpDeliversAPendingCancelClick()
{
    Started started;
    TForm1& f = started.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.PageControl1->setCurrentWidget(f.TabSheet2);
    CancelFlag.store(0);
    // A click waiting in the queue while the engine runs, as a user's would.
    const QPointF centre = f.Button3->rect().center();
    const QPointF global = f.Button3->mapToGlobal(centre);
    // The events are posted rather than sent, so they wait in the queue until something processes
    // events.
    QCoreApplication::postEvent(f.Button3, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(f.Button3, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QCOMPARE(CancelFlag.load(), 0);
    QThread::msleep(20);  // the display pumps at most every few milliseconds; this wait pumps nothing
    // The pump delivers the queued press and release to Button3, and the resulting click sets
    // CancelFlag.
    f.PackUnpackDisplay().ProcessMessages();
    QCOMPARE(CancelFlag.load(), 1);
    CancelFlag.store(0);
}

void MainWindowTest::tabDisplayScalesPastTwoGigabytes_data()
{
    // The totals run from zero past the int range of QProgressBar, up to the largest quint64.
    QTest::addColumn<quint64>("total");
    QTest::newRow("empty run") << quint64(0);
    QTest::newRow("small") << quint64(100000);
    QTest::newRow("int max") << quint64(INT_MAX);
    QTest::newRow("2^31") << (quint64(1) << 31);
    QTest::newRow("5 GiB") << quint64(5) * 1024 * 1024 * 1024;
    QTest::newRow("largest") << ~quint64(0);
}

void MainWindowTest::tabDisplayScalesPastTwoGigabytes()
{
    QFETCH(quint64, total);
    Started started;
    TForm1& f = started.form;
    TabDisplayLogic& display = f.PackUnpackDisplay();
    // The display must scale totals that do not fit the bar's int range.
    display.SetProgressMax(total);
    display.SetProgress(0);
    QCOMPARE(f.ProgressBar1->minimum(), 0);
    QVERIFY(f.ProgressBar1->maximum() > 0);  // never the busy indicator
    QCOMPARE(f.ProgressBar1->value(), 0);
    display.SetProgress(total / 2);
    display.SetStatusVisible(true);  // brings the bar up to date at once
    // Of the rows, only the empty run is skipped, where half of 0 is still 0.
    if (total > 1000) {
        // Half the total must show as half the bar, within a tenth of a percent. For 5 GiB that is
        // 2.5 GiB out of 5.
        const double fraction = double(f.ProgressBar1->value()) / f.ProgressBar1->maximum();
        QVERIFY2(fraction > 0.499 && fraction < 0.501, qPrintable(QString::number(fraction)));
    }
    display.SetProgress(total);
    display.SetResultVisible(true);
    // Reaching the total fills the bar, except for the empty run, which stays at 0.
    QCOMPARE(f.ProgressBar1->value(), total == 0 ? 0 : f.ProgressBar1->maximum());
}

void MainWindowTest::operationDisablesStartingButtonsAndDefersClose()
{
    Started started;
    TForm1& f = started.form;
    f.show();
    // These buttons start new work. Inside an operation only the cancel buttons, Button3 and
    // Button8, stay enabled.
    const QList<QPushButton*> starting = {f.Button1, f.Button2, f.Button4, f.Button5, f.Button6};
    {
        FormLogic::OperationScope running(f.Logic());
        for (QPushButton* b : starting)
            QVERIFY(!b->isEnabled());
        QVERIFY(f.Button3->isEnabled());
        QVERIFY(f.Button8->isEnabled());
        // Unticking CheckBox3 during the run lets the saved file prove that the close attempt
        // wrote the current settings.
        f.CheckBox3->setChecked(false);
        CancelFlag.store(0);
        // A false return means the close was refused while the operation runs.
        QVERIFY(!f.close());  // the settings are saved now, the run asked to stop, the window stays
        QCOMPARE(CancelFlag.load(), 1);
        QVERIFY(f.isVisible());
        QVERIFY(started.folders.ReadSettings().contains("\"BACKUPS\": 0"));
    }
    for (QPushButton* b : starting)
        QVERIFY(b->isEnabled());
    // When the scope ends, the deferred close goes ahead, and QTRY_VERIFY waits for the window to
    // go.
    QTRY_VERIFY(!f.isVisible());  // closed once the operation has ended
}

void MainWindowTest::displayIsUpToDateWhenARunEndsOrFails_data()
{
    QTest::addColumn<bool>("patchTab");
    QTest::addColumn<bool>("inOperation");
    QTest::addColumn<bool>("fails");
    // The first row throws with no operation open; the others throw or finish inside one.
    QTest::newRow("error escapes a handler") << false << false << true;
    QTest::newRow("error ends a run") << false << true << true;
    QTest::newRow("run ends") << false << true << false;
    QTest::newRow("patch tab: error ends a run") << true << true << true;
    QTest::newRow("patch tab: run ends") << true << true << false;
}

void MainWindowTest::displayIsUpToDateWhenARunEndsOrFails()
{
    QFETCH(bool, patchTab);
    QFETCH(bool, inOperation);
    QFETCH(bool, fails);
    Started started;
    TForm1& f = started.form;
    TabDisplayLogic& display = patchTab ? f.PatchDisplay() : f.PackUnpackDisplay();
    QLabel* status = patchTab ? f.StatusString2 : f.StatusString1;
    QProgressBar* bar = patchTab ? f.ProgressBar2 : f.ProgressBar1;
    // The box shows what the window showed at that moment.
    QString statusBehindTheBox;
    // -1 marks that the error box was never shown, since it differs from every bar value set here.
    int positionBehindTheBox = -1;
    // Called when the application error box is shown. It takes what the window shows at that
    // moment.
    started.desktop.applicationErrorShown = [&] {
        statusBehindTheBox = status->text();
        positionBehindTheBox = bar->value();
    };

    EscapesAHandler([&] {
        // The optional opens the scope only when inOperation is set. Stack unwinding ends it
        // before the catch in EscapesAHandler runs.
        std::optional<FormLogic::OperationScope> running;
        if (inOperation)
            running.emplace(f.Logic());
        display.SetProgressMax(1000);
        display.SetStatus("Unpacking a.paa");
        display.SetProgress(100);
        display.SetStatusVisible(true);
        // This pump shows the first status and the 100 position at once.
        display.ProcessMessages();
        // Within the display's few milliseconds: held back, not yet shown.
        display.SetStatus("Unpacking data\\broken.p3d");
        display.SetProgress(600);
        // The throw leaves the newer status and position held back. They must be on screen before
        // the box appears and still afterwards.
        if (fails)
            throw TarnwellError("File access denied");
    });

    QCOMPARE(status->text(), QStringLiteral("Unpacking data\\broken.p3d"));
    QCOMPARE(bar->value(), 600);
    if (fails) {
        // The engine's message gains a full stop in the box.
        QCOMPARE(started.desktop.applicationErrors, QStringList{"File access denied."});
        QCOMPARE(statusBehindTheBox, QStringLiteral("Unpacking data\\broken.p3d"));
        QCOMPARE(positionBehindTheBox, 600);
    } else {
        // Without an error, nothing at all is shown.
        QVERIFY(started.desktop.events.isEmpty());
    }
}

// A full stop is added after a letter or a digit. It is not added after a quote, an exclamation
// mark or an existing full stop, nor to an empty message.
void MainWindowTest::applicationErrorFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found" << "File not found.";
    QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
    QTest::newRow("quote") << "Failed to set data for 'BLEND'" << "Failed to set data for 'BLEND'";
    QTest::newRow("exclamation") << "Nothing to patch!" << "Nothing to patch!";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("empty") << "" << "";
}

void MainWindowTest::applicationErrorFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ScriptedDesktop desktop;
    EscapesAHandler([&] { throw TarnwellError(message.toStdString()); });
    QCOMPARE(desktop.applicationErrors, QStringList{shown});
}

void MainWindowTest::fileErrorsNameTheFile()
{
    // The file concerned on the line below the platform's text; other
    // errors as they are.
    ScriptedDesktop desktop;
    // An IoError shows the platform's text for its errno, followed by its path on the next line.
    // With an empty path, the second line is left out.
    EscapesAHandler([] { throw IoError(ENOENT, "/mods/tanks.pbo"); });
    EscapesAHandler([] { throw IoError(EACCES, "/mods/tanks/config.cpp"); });
    EscapesAHandler([] { throw IoError(EACCES, ""); });
    // A plain TarnwellError is shown as it stands, with only the full stop rule applied.
    EscapesAHandler([] { throw TarnwellError("Cannot create /mods/x"); });
    QCOMPARE(desktop.applicationErrors,
             (QStringList{"File not found.\n/mods/tanks.pbo", "File access denied.\n/mods/tanks/config.cpp",
                          "File access denied.", "Cannot create /mods/x."}));
}

void MainWindowTest::boxesShowTheirWholeCaption_data()
{
    // A BoxKind value, or -1 for the question box with a Replace button.
    QTest::addColumn<int>("kind");  // BoxKind, or -1 for the question box
    QTest::newRow("error box") << int(BoxKind::Error);
    QTest::newRow("plain message box") << int(BoxKind::Plain);
    QTest::newRow("application error box") << int(BoxKind::ApplicationError);
    QTest::newRow("question box") << -1;
}

void MainWindowTest::boxesShowTheirWholeCaption()
{
    // A short text must not make a box too narrow for its caption: the title
    // bar needs the caption's width, in a face larger than the window's,
    // and room for its icon and buttons.
    QFETCH(int, kind);
    Started started;
    const QString text = QStringLiteral("File not found.");
    // Each box is parented to the form and owned by the unique_ptr for the length of the test.
    const std::unique_ptr<QMessageBox> box =
        kind < 0 ? MakeQuestionBox(text, QStringLiteral("Replace"), &started.form)
                 : MakeMessageBox(BoxKind(kind), text, &started.form);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // The title bar font is taken as the box's own font, made bold at 15 pixels.
    QFont title = box->font();
    title.setBold(true);
    title.setPixelSize(15);
    const int captionWidth = QFontMetrics(title).horizontalAdvance(box->windowTitle());
    // 150 pixels is the room allowed for the title bar's icon and buttons beside the caption.
    QVERIFY2(box->width() >= captionWidth + 150, qPrintable(QString::number(box->width())));
    box->hide();
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
