/*
 * The program's main window, built by hand with fixed pixel geometry: four tabs and a bottom panel
 * whose controls are wired through RunHandler to one Click handler each. Pack, unpack, patch and
 * folder listing run as operations under an OperationScope, which marks the window busy, disables
 * the buttons that start a run, flushes both TabDisplays when it ends, shows a failed run when
 * left by an exception, and carries out a close that was put off. A single dropped local folder or
 * ".pbo" file on the patch or Pack/Unpack tab goes to the same commands as the buttons. Esc is
 * caught application-wide and presses the shown tab's Cancel, which sets CancelFlag. FormCreate
 * loads the settings and closeEvent saves them.
 */
#include "app/unit1.h"

#include "app/about_texts.h"
#include "app/application_error.h"
#include "app/desktop_shortcut.h"
#include "app/pictures.h"
#include "app/readme_location.h"
#include "app/settings_store.h"
#include "app/window_hints.h"
#include "commands/desktop_services.h"
#include "commands/native_text.h"
#include "commands/pack_commands.h"
#include "commands/patch.h"
#include "commands/shell_services.h"
#include "commands/window_rules.h"
#include "controls/grlink.h"
#include "engine/cancel.h"
#include "engine/packer.h"
#include "engine/unpacker.h"
#include "engine/version.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <exception>

namespace tarnwell {

// The window in use; set at the end of the constructor and cleared by the destructor only while it
// still points to that window.
TForm1* Form1 = nullptr;

namespace {

// The window's text face: URW's Nimbus Sans (Debian's fonts-urw-base35). At
// 10 pixels its texts take about the room the layout gives them at 96 dots
// per inch; at 11 the check boxes' captions no longer fit their boxes.
constexpr char kFontFamily[] = "Nimbus Sans";
constexpr int kFontPixels = 10;

}  // namespace

// Pixel size rather than point size, so the text keeps the size the fixed layout was measured for;
// the SansSerif hint lets font matching fall back to another sans face when Nimbus Sans is not
// installed.
QFont WindowFont()
{
    QFont font(QString::fromUtf8(kFontFamily));
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

// Every literal caption, name and hint in this file is UTF-8.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Sets the object name and absolute geometry and hands back the widget with its own type, so a
// builder can create, place and keep it in one expression.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(Text(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label sized to its text; names stand in for the text of placeholders.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setObjectName(Text(name));
    // Plain text, so a caption containing "<" or "&" is shown as written and not read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    // Only a null QString (as QString() is) falls back to the name; an empty but non-null text
    // would leave the label blank.
    SetCaption(label, text.isNull() ? Text(name) : text);
    return label;
}

// Push buttons, edit fields, check boxes and the list box: no Tab-key stop,
// the hint as a tool tip.
void NoTabStop(QWidget* widget, const char* hint)
{
    // A click still gives the control focus; only the Tab key passes it over.
    widget->setFocusPolicy(Qt::ClickFocus);
    widget->setToolTip(Text(hint));
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, const char* caption,
                        const char* hint)
{
    // Every push button gets the same 75 by 25 pixel size.
    auto* button = Place(new QPushButton(Text(caption), parent), name, left, top, 75, 25);
    button->setAutoDefault(false);
    NoTabStop(button, hint);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, const char* hint)
{
    auto* edit = Place(new QLineEdit(parent), name, left, top, width, 21);
    // The fields only show paths set by dialogs, drops or settings; nothing is typed into them.
    edit->setReadOnly(true);
    edit->setAcceptDrops(false);  // a drop on a field goes to the window's commands
    NoTabStop(edit, hint);
    return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int left, int top, int width, const char* caption,
                        const char* hint)
{
    auto* box = Place(new QCheckBox(Text(caption), parent), name, left, top, width, 17);
    NoTabStop(box, hint);
    return box;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name)
{
    // Both progress bars sit at the same spot on their tabs, above the status line at 296 and the
    // Cancel button at 320.
    auto* bar = Place(new QProgressBar(parent), name, 8, 272, 457, 17);
    // A placeholder range until SetProgressMax sets the real one for a run.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

TGrlink* MakeLink(QWidget* parent, const char* name, int left, int top, const char* caption, const QString& url)
{
    // The link's font is the window font underlined; its target is kept in URL, which Image1Click
    // reads from Grlink1 as well.
    auto* link = new TGrlink(parent);
    link->setObjectName(Text(name));
    QFont font = WindowFont();
    font.setUnderline(true);
    link->setFont(font);
    link->move(left, top);
    SetCaption(link, Text(caption));
    link->URL = url;
    return link;
}

// Runs a function on every event of the objects it watches; true takes the
// event.
class EventHook : public QObject {
public:
    // Parented to owner, so Qt deletes the hook, and drops it from any object it watches, when the
    // owner goes.
    EventHook(QObject* owner, std::function<bool(QObject*, QEvent*)> hook) : QObject(owner), hook_(std::move(hook)) {}

protected:
    // Returning true stops the event there; false lets it reach the watched object as usual.
    bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> hook_;
};

// A tab page holding one group box that fills it.
QGroupBox* AddPage(QTabWidget* pages, QWidget*& page, const char* pageName, const char* tabCaption,
                   const char* boxName, const char* boxCaption)
{
    // Created without a parent; addTab makes the tab widget its owner. The zero margins let the
    // group box fill the whole page.
    page = new QWidget;
    page->setObjectName(Text(pageName));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(Text(boxCaption), page);
    box->setObjectName(Text(boxName));
    layout->addWidget(box);
    pages->addTab(page, Text(tabCaption));
    return box;
}

}  // namespace

// Maps a 0..255 opacity level to a percentage: 255 / 2.55 gives 100 and the slider's lowest value
// 102 gives exactly 40. lround takes halves away from zero.
QString PercentageText(int position)
{
    return QString::number(std::lround(position / 2.55)) + QStringLiteral(" %");
}

// A title bar with minimize and close but no maximize button, since the window has one fixed size.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    EnsurePictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Text(kApplicationTitle));
    setFont(WindowFont());
    setWindowIcon(ProgramIcon());
    // The controls are placed at absolute positions, so the window cannot be resized.
    setFixedSize(kClientWidth, kClientHeight);
    move(249, 127);

    // The tabs take the top 403 pixels; Panel1 sits under them, 96 high.
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 0, 0, 487, 403);
    Panel1 = Place(new QFrame(this), "Panel1", 0, 403, 487, 96);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    XPManifest1 = new QObject(this);
    XPManifest1->setObjectName(QStringLiteral("XPManifest1"));
    // Both dialogs take only a file whose folder exists; the open dialog only
    // an existing file. The save dialog asks about an existing file only when
    // backups are off (otherwise the packer keeps it as its backup; each Pack
    // says which) and gives a name typed without ".pbo" that suffix. Neither
    // leaves a popup behind when it closes.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setDefaultSuffix(Text(kPboSuffix));
    KeepPopupsWithDialog(*OpenDialog1);
    KeepPopupsWithDialog(*SaveDialog1);
    // Lets drags over the window reach dragEnterEvent, dragMoveEvent and dropEvent below.
    setAcceptDrops(true);

    // The order of these calls is the order of the tabs; the patch tab, TabSheet1, is shown first.
    GroupBox4 = AddPage(PageControl1, TabSheet1, "TabSheet1", "Tarnwell", "GroupBox4", "Tarnwell");
    GroupBox2 = AddPage(PageControl1, TabSheet2, "TabSheet2", "Pack/Unpack", "GroupBox2", "Pack/Unpack pbo files");
    GroupBox5 = AddPage(PageControl1, TabSheet3, "TabSheet3", "Settings", "GroupBox5", "Settings");
    GroupBox3 = AddPage(PageControl1, TabSheet4, "TabSheet4", "About", "GroupBox3", "About");
    PageControl1->setCurrentWidget(TabSheet1);

    // Each builder fills a group box made by AddPage above, so the pages come first.
    BuildPatchTab();
    BuildPackUnpackTab();
    BuildSettingsTab();
    BuildAboutTab();
    BuildBottomPanel();

    // The displays are made after the builders, which create the labels and bars they drive: one
    // for the Pack/Unpack tab and one for the patch tab.
    packUnpackDisplay_ = std::make_unique<TabDisplay>(StatusString1, ProgressBar1, ResultString1);
    patchDisplay_ = std::make_unique<TabDisplay>(StatusString2, ProgressBar2, ResultString2);

    // The connections need every widget built; Form1 is set only once the window is complete.
    Wire();
    Form1 = this;
    SetDialogOwner(this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BuildPatchTab()
{
    QWidget* box = GroupBox4;
    Label18 = MakeLabel(box, "Label18", 16, 24,
                        Text("Select folder with new or modified files, select pbo file which you want to"));
    Label19 = MakeLabel(box, "Label19", 16, 40, Text("modify & press patch button"));
    Edit1 = MakeEdit(box, "Edit1", 16, 56, 361, "Selected folder");
    Button4 = MakeButton(box, "Button4", 392, 54, "Select folder", "Select directory with new files");
    Edit2 = MakeEdit(box, "Edit2", 16, 88, 361, "File for patching");
    Button5 = MakeButton(box, "Button5", 392, 86, "Select pbo", "Select pbo for patching");
    Button6 = MakeButton(box, "Button6", 392, 118, "Patch pbo", "Patch it!");
    // Uniform item sizes spare the list from measuring each line, which counts with the long
    // listings of a large folder.
    ListBox1 = Place(new QListWidget(box), "ListBox1", 16, 120, 361, 135);
    ListBox1->setUniformItemSizes(true);
    NoTabStop(ListBox1, "List of files in selected folder");
    // Label14 and Label15 are hidden until ChoosePatchFolder fills and shows them with the file
    // count and total size.
    Label14 = MakeLabel(box, "Label14", 384, 152, QString());
    Label14->hide();
    Label15 = MakeLabel(box, "Label15", 384, 168, QString());
    Label15->hide();
    ProgressBar2 = MakeProgressBar(box, "ProgressBar2");
    StatusString2 = MakeLabel(box, "StatusString2", 8, 296, QString());
    StatusString2->hide();
    // The patch tab's Cancel; Button8Click sets the same CancelFlag as Button3Click.
    Button8 = MakeButton(box, "Button8", 184, 320, "Cancel", "Cancel patching");
    ResultString2 = MakeLabel(box, "ResultString2", 8, 352, QString());
    ResultString2->hide();
}

void TForm1::BuildPackUnpackTab()
{
    QWidget* box = GroupBox2;
    Button1 = MakeButton(box, "Button1", 16, 24, "Pack", "Pack folder to pbo file");
    Button2 = MakeButton(box, "Button2", 96, 24, "Unpack", "Unpack pbo file");
    ProgressBar1 = MakeProgressBar(box, "ProgressBar1");
    StatusString1 = MakeLabel(box, "StatusString1", 8, 296, QString());
    StatusString1->hide();
    Button3 = MakeButton(box, "Button3", 184, 320, "Cancel", "Cancel");
    ResultString1 = MakeLabel(box, "ResultString1", 8, 352, QString());
    ResultString1->hide();
}

void TForm1::BuildSettingsTab()
{
    QWidget* box = GroupBox5;
    CheckBox1 = MakeCheckBox(box, "CheckBox1", 16, 40, 161, "Enable alpha blending effects",
                             "Enable alpha blending effects");
    TrackBar1 = Place(new QSlider(Qt::Horizontal, box), "TrackBar1", 16, 64, 449, 20);
    // Opacity levels out of 255: 102 is 40 % by PercentageText, 255 fully opaque. The slider stays
    // disabled until CheckBox1 is checked.
    TrackBar1->setRange(102, 255);
    TrackBar1->setValue(255);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setFocusPolicy(Qt::ClickFocus);
    TrackBar1->setEnabled(false);
    // Shows the slider's percentage; InitMainWindow hides it while blending is off.
    Label16 = MakeLabel(box, "Label16", 224, 88, QString());
    SpeedButton1 = Place(new QToolButton(box), "SpeedButton1", 16, 104, 38, 38);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(QIcon(EmblemPixmap()));
    SpeedButton1->setIconSize(QSize(32, 32));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setToolTip(QStringLiteral("Create Shortcut"));
    CheckBox2 = MakeCheckBox(box, "CheckBox2", 16, 160, 233, "Offer to create packed file in Addons folder",
                             "Offer to create packed file in Addons folder");
    Label17 = MakeLabel(box, "Label17", 16, 184, Text("Operation Flashpoint Addons folder:"));
    Edit3 = MakeEdit(box, "Edit3", 16, 200, 369, "Addons folder");
    Edit3->setEnabled(false);
    Button7 = MakeButton(box, "Button7", 392, 198, "Change", "Change path to addon folder");
    Button7->setEnabled(false);
    CheckBox3 = MakeCheckBox(box, "CheckBox3", 16, 232, 97, "Create backups", "Create backups if file exists");
    // Backups are on until the settings say otherwise; the value is passed to both pack and patch.
    CheckBox3->setChecked(true);
}

void TForm1::BuildAboutTab()
{
    QWidget* box = GroupBox3;
    const QString makersPage = MakersPageUrl();
    const QString mail = Text(about::kMailUrl);
    Image2 = Place(new QLabel(box), "Image2", 16, 24, 32, 32);
    Image2->setPixmap(EmblemPixmap());
    Label1 = MakeLabel(box, "Label1", 64, 24, Text(kApplicationTitle));
    Label2 = MakeLabel(box, "Label2", 64, 40, Text(about::kCreditLeadIn));
    Grlink1 = MakeLink(box, "Grlink1", 144, 40, about::kTeamName, makersPage);
    Label5 = MakeLabel(box, "Label5", 64, 56, Text(about::kCreditLine));
    Grlink4 = MakeLink(box, "Grlink4", 216, 56, about::kMailCaption, mail);
    Label4 = MakeLabel(box, "Label4", 64, 72, Text(about::kToolkitName));
    Grlink3 = MakeLink(box, "Grlink3", 86, 72, about::kToolkitCaption, Text(about::kToolkitUrl));
    GroupBox6 = Place(new QGroupBox(Text(about::kCrewCaption), box), "GroupBox6", 64, 112, 241, 97);

    // The role labels run Label10, Label11, Label13, Label12 down the rows; names and ids are
    // paired by index, so both arrays must keep that order.
    QLabel** names[4] = {&Label6, &Label7, &Label8, &Label9};
    QLabel** roles[4] = {&Label10, &Label11, &Label13, &Label12};
    const char* nameIds[4] = {"Label6", "Label7", "Label8", "Label9"};
    const char* roleIds[4] = {"Label10", "Label11", "Label13", "Label12"};
    for (int row = 0; row < 4; ++row) {
        const int top = 24 + 16 * row;
        *names[row] = MakeLabel(GroupBox6, nameIds[row], 8, top, Text(about::kCrew[row].name));
        // Made at x 0 first because its width is known only after SetCaption has sized it to the
        // text.
        QLabel* role = MakeLabel(GroupBox6, roleIds[row], 0, top, Text(about::kCrew[row].role));
        role->move(232 - role->width(), top);  // right edges lined up
        *roles[row] = role;
    }
}

void TForm1::BuildBottomPanel()
{
    // Inset by one pixel on each side so the panel's raised frame stays visible around it.
    GroupBox1 = Place(new QGroupBox(Panel1), "GroupBox1", 1, 1, 485, 94);
    Label3 = MakeLabel(GroupBox1, "Label3", 8, 10, Text(about::kCreditLine));
    Grlink2 = MakeLink(GroupBox1, "Grlink2", 162, 10, about::kMailCaption, Text(about::kMailUrl));
    Image1 = Place(new QLabel(GroupBox1), "Image1", 8, 27, 468, 60);
    Image1->setPixmap(BannerPixmap());
    // QLabel has no click signal; this makes TForm1::eventFilter see the banner's mouse events.
    Image1->installEventFilter(this);
}

void TForm1::Wire()
{
    // toggled fires on setChecked from code as well as on clicks, so a check state set by the
    // program also runs its handler; valueChanged fires on every step while the slider is dragged.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { RunHandler([this] { CheckBox1Click(); }); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunHandler([this] { TrackBar1Change(); }); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { RunHandler([this] { CheckBox2Click(); }); });
    connect(Button7, &QPushButton::clicked, this, [this] { RunHandler([this] { Button7Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { RunHandler([this] { SpeedButton1Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { RunHandler([this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { RunHandler([this] { Button5Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { RunHandler([this] { Button6Click(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { RunHandler([this] { Button8Click(); }); });

    // Esc without Shift, Ctrl or Alt presses the Cancel button of the tab
    // shown; on the Settings and About tabs it cancels as they do. The key is
    // taken as it reaches any widget of the window (see eventFilter), not
    // through a shortcut: a shortcut is matched only while the window counts
    // as the active one, which it does not for a moment after a dialog or a
    // popup has closed, and a run starts right then.
    qApp->installEventFilter(new EventHook(this, [this](QObject* watched, QEvent* event) {
        // The hook sees every event of every object in the application, so it returns false at
        // once for all but the window's own Esc.
        if (!IsEscapeForThisWindow(watched, event))
            return false;
        event->accept();
        PressCancelOfShownTab();
        return true;
    }));
}

void TForm1::PressCancelOfShownTab()
{
    // click() emits clicked only for an enabled button; both Cancel buttons are left enabled by
    // SetStartingButtonsEnabled.
    if (PageControl1->currentWidget() == TabSheet2)
        Button3->click();
    else if (PageControl1->currentWidget() == TabSheet1)
        Button8->click();
    else
        CancelRunningOperation();
}

bool TForm1::IsEscapeForThisWindow(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Shift, Ctrl and Alt block the key; an Esc with Meta or from the keypad still counts.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // widget->window() is the top-level window, so keys going to a dialog or another window of the
    // program are left alone.
    if (widget == nullptr || widget->window() != this)
        return false;
    // A modal dialog over the window takes its own Esc.
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == this;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Counts as a click only when the left button is released over the banner, so a press there
    // that ends outside does nothing.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint()))
            RunHandler([this] { Image1Click(); });
    }
    // The event always goes on, so the label itself still receives it.
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    // Each step runs through its own RunHandler call; InitMainWindow reads CheckBox1 and
    // TrackBar1, so it comes after the settings load.
    RunHandler([] { LoadSettings(); });
    RunHandler([this] { InitMainWindow(); });
}

void TForm1::InitMainWindow()
{
    // Program name and version together; this replaces kApplicationTitle, set by the constructor,
    // on both the title bar and Label1.
    const QString title = Text(kProgramNameText) + Text(kVersionText);
    setWindowTitle(title);
    SetCaption(Label1, title);
    ListBox1->clear();
    if (CheckBox1->isChecked())
        SetCaption(Label16, PercentageText(TrackBar1->value()));
    else
        Label16->hide();
    // The field shows the stored addons folder even while it is disabled.
    Edit3->setText(FromNative(ReadAddonsFolder()));
}

void TForm1::FormClose()
{
    // Each save opens the key on its own; the first error stops the rest.
    SaveBlendSettings(CheckBox1->isChecked(), static_cast<std::uint8_t>(TrackBar1->value() & 0xFF));
    SaveCopyToAddons(CheckBox2->isChecked());
    SaveBackups(CheckBox3->isChecked());
}

// A close asked for during a run goes through here twice: the first call saves, cancels, sets
// closeRequested_ and ignores the event; when the OperationScope ends it sets closeAfterOperation_
// and posts close(), and the second call skips the save and accepts.
void TForm1::closeEvent(QCloseEvent* event)
{
    // A failed save is shown, and the window closes all the same: otherwise a
    // settings file that cannot be written would keep the program open for good.
    if (!closeAfterOperation_)
        RunHandler([this] { FormClose(); });
    if (operationRunning_) {
        // The run is asked to stop as Cancel would, and the window closes
        // once it has.
        CancelRunningOperation();
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the base class's handling, on every show of the window.
    SetTitleBarButtons(*this);
}

// Opacity is level / 255: at the lowest level, 102, the window is at 0.4. Asking for the state
// already set does nothing.
void TForm1::SetAlphaBlend(bool on)
{
    if (on == alphaBlend_)
        return;
    alphaBlend_ = on;
    setWindowOpacity(alphaBlend_ ? alphaBlendValue_ / 255.0 : 1.0);
}

// The level is stored either way; it reaches the window only while blending is on, and
// SetAlphaBlend applies it when blending is turned on.
void TForm1::SetAlphaBlendValue(std::uint8_t level)
{
    if (level == alphaBlendValue_)
        return;
    alphaBlendValue_ = level;
    if (alphaBlend_)
        setWindowOpacity(alphaBlendValue_ / 255.0);
}

void TForm1::CheckBox1Click()
{
    if (CheckBox1->isChecked()) {
        TrackBar1->setEnabled(true);
        // Turned on first with the level stored before, then set to the slider's value: at most
        // two opacity changes, the second skipped when the levels match.
        SetAlphaBlend(true);
        SetAlphaBlendValue(static_cast<std::uint8_t>(TrackBar1->value()));
        SetCaption(Label16, PercentageText(TrackBar1->value()));
        Label16->show();
    } else {
        TrackBar1->setEnabled(false);
        SetAlphaBlend(false);
        Label16->hide();
    }
}

void TForm1::TrackBar1Change()
{
    // Slider moves are ignored while blending is off; CheckBox1Click picks up the current value
    // when blending is turned on.
    if (!alphaBlend_)
        return;
    SetAlphaBlendValue(static_cast<std::uint8_t>(TrackBar1->value()));
    SetCaption(Label16, PercentageText(TrackBar1->value()));
}

void TForm1::CheckBox2Click()
{
    // Unchecking only disables the folder controls; the stored addons folder is kept.
    if (!CheckBox2->isChecked()) {
        Button7->setEnabled(false);
        Edit3->setEnabled(false);
        return;
    }
    Button7->setEnabled(true);
    Edit3->setText(FromNative(ReadAddonsFolder()));
    Edit3->setEnabled(true);
    // The user is sent to pick a folder only when none is stored.
    if (!ReadAddonsFolder().empty())
        return;
    Desktop().PlainMessageBox(QStringLiteral("You must select correct addons folder."));
    const std::string folder = ShortPathString(BrowseForFolder());
    if (folder == kBrowseCancelled) {
        CheckBox2->setChecked(false);  // runs this handler again, which disables Button7 and Edit3
        return;
    }
    WriteAddonsFolder(folder);
    Edit3->setText(FromNative(folder));
}

void TForm1::Button7Click()
{
    // The chosen folder is stored at once, not when the window closes.
    const std::string folder = ShortPathString(BrowseForFolder());
    if (folder == kBrowseCancelled)
        return;
    WriteAddonsFolder(folder);
    Edit3->setText(FromNative(folder));
}

void TForm1::Image1Click()
{
    // The banner opens the same address as Grlink1.
    Desktop().OpenUrl(Grlink1->URL);
}

void TForm1::SpeedButton1Click()
{
    // A link to this program on the desktop; when the desktop folder is
    // unknown the user is told so.
    const QString desktop = GetDesktopFolder();
    if (desktop.isEmpty()) {
        Desktop().PlainMessageBox(Text(kDesktopFolderUnknown));
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    // The link file goes into the desktop folder under kShortcutFileName and points at the running
    // executable, with the icon that SaveProgramIconFile writes.
    CreateShortcut(QDir(desktop).filePath(Text(kShortcutFileName)), program, SaveProgramIconFile());
}

namespace {

// The patch's questions answered by the window: its error box.
class WindowPatchHost : public PatchHost {
public:
    // Texts from the patch engine are in the native encoding and are converted before they are
    // shown.
    void ErrorBox(const std::string& text) override { Desktop().ErrorBox(FromNative(text)); }
};

}  // namespace

// Unpack and the patch target share this dialog and lastOpenedFile_, so each opens in the folder
// of whichever archive was chosen last. The remembered file changes only when a file is accepted.
std::optional<QString> TForm1::ChooseArchive()
{
    FileDialogRequest request;
    if (!lastOpenedFile_.isEmpty())
        request.folder = QFileInfo(lastOpenedFile_).absolutePath();
    request.filter = Text(kPboFilter);
    std::optional<QString> archive = Desktop().ExecFileDialog(*OpenDialog1, request);
    if (archive)
        lastOpenedFile_ = *archive;
    return archive;
}

void TForm1::Button1Click()
{
    // Runs are not nested: while one is going this returns at once, besides the button being
    // disabled.
    if (operationRunning_)
        return;
    const std::string folder = BrowseForFolder();
    if (folder == kBrowseCancelled)
        return;
    PackChosenFolder(folder);
}

void TForm1::PackChosenFolder(const std::string& folder)
{
    // PackRefusal gives a message when the folder cannot be packed; nothing else happens then.
    if (const auto refusal = PackRefusal(folder)) {
        Desktop().ErrorBox(FromNative(*refusal));
        return;
    }
    const bool offerAddons = CheckBox2->isChecked();
    // The addons folder counts only when the offer is checked; otherwise an empty folder is
    // passed.
    const PackSaveStart start = PackSaveDialogStart(folder, offerAddons, offerAddons ? ReadAddonsFolder() : "");
    const bool backups = CheckBox3->isChecked();
    const std::optional<QString> target = Desktop().ExecFileDialog(
        *SaveDialog1, {FromNative(start.folder), FromNative(start.name), Text(kPboFilter),
                       SaveDialogConfirmsOverwrite(backups)});
    if (!target)
        return;
    // The scope starts after the save dialog, so cancelling the dialog never marks a run or
    // touches the buttons.
    OperationScope running(*this, &PackUnpackDisplay());
    PackOptions options;
    options.createBackups = backups;
    PackFolder(folder, WithPboSuffix(ToNative(*target)), PackUnpackDisplay(), options);
}

void TForm1::Button2Click()
{
    if (operationRunning_)
        return;
    if (const std::optional<QString> archive = ChooseArchive())
        UnpackArchive(ToNative(*archive));
}

void TForm1::UnpackArchive(const std::string& archive)
{
    // The question is asked only when unpacking would replace an existing folder; declining stops
    // before any operation begins.
    if (const std::optional<std::string> folder = FolderUnpackWouldReplace(archive)) {
        if (!Desktop().QuestionBox(FromNative(ReplaceFolderQuestion(*folder, archive)), Text(kReplaceAnswer)))
            return;
    }
    OperationScope running(*this, &PackUnpackDisplay());
    // A run that stopped early is shown as failed here; a run left by an exception is shown by the
    // scope's destructor instead.
    if (UnpackPbo(archive, PackUnpackDisplay()).stoppedEarly)
        ShowRunFailed(PackUnpackDisplay());
}

void TForm1::Button3Click()
{
    // Only sets the flag that both Cancel buttons share, so either tab's Cancel, or Esc, stops
    // whichever run is going.
    CancelFlag.store(1);
}

void TForm1::Button4Click()
{
    if (operationRunning_)
        return;
    const std::string folder = BrowseForFolder();
    if (folder == kBrowseCancelled)
        return;
    ChoosePatchFolder(folder);
}

void TForm1::ChoosePatchFolder(const std::string& folder)
{
    // A root folder is refused before any state, list or field changes.
    if (IsRootFolder(folder)) {
        Desktop().ErrorBox(Text(kSelectRootRefusal));
        return;
    }
    // Listing a large folder takes a while: it runs as an operation, so that
    // no patch starts on a half-filled list.
    OperationScope running(*this);
    ShowNewChoice(PatchDisplay());
    // The folder is stored for the patch before the listing begins; Button6 checks only that the
    // list is non-empty.
    PatchSourceFolder = folder;
    PatchListing listing;
    listing.PatchSourceFolder = folder;
    ListBox1->clear();
    Edit1->setText(FromNative(folder));
    // The callback lets the window repaint and take events while the folder is read, at most once
    // every 10 ms because TabDisplay::ProcessMessages returns early until PumpDue.
    ListFolderFiles(folder, listing, [this] { PatchDisplay().ProcessMessages(); });
    QStringList lines;
    // Lines are converted first and added in one call rather than one item at a time.
    lines.reserve(static_cast<qsizetype>(listing.lines.size()));
    for (const std::string& line : listing.lines)
        lines << FromNative(line);
    ListBox1->addItems(lines);
    SetCaption(Label14, QStringLiteral("Files: ") + QString::number(listing.ListedFileCount));
    Label14->show();
    // The size is the listing's total in bytes.
    SetCaption(Label15, QStringLiteral("Size: ") + QString::number(listing.ListedTotalSize) + QStringLiteral(" b"));
    Label15->show();
}

void TForm1::Button5Click()
{
    if (operationRunning_)
        return;
    if (const std::optional<QString> archive = ChooseArchive())
        ChoosePatchTarget(*archive);
}

// No check here: PatchRefusal in Button6Click looks at the archive when patching is asked for. The
// field shows the QString and PatchTargetFile keeps the native form.
void TForm1::ChoosePatchTarget(const QString& archive)
{
    ShowNewChoice(PatchDisplay());
    Edit2->setText(archive);
    PatchTargetFile = ToNative(archive);
}

void TForm1::Button6Click()
{
    if (operationRunning_)
        return;
    // PatchRefusal is given the list's line count and the text of Edit2.
    if (const auto refusal = PatchRefusal(static_cast<std::size_t>(ListBox1->count()), ToNative(Edit2->text()))) {
        Desktop().ErrorBox(FromNative(*refusal));
        return;
    }
    // Declared outside the block so the scope ends first, flushing the display and enabling the
    // buttons (and carrying out a put-off close), before the message about merged duplicates
    // appears.
    PatchOutcome outcome;
    {
        OperationScope running(*this, &PatchDisplay());
        WindowPatchHost host;
        PatchOptions options;
        options.createBackups = CheckBox3->isChecked();
        outcome = PatchPbo(PatchTargetFile, PatchSourceFolder, PatchDisplay(), host, options);
    }
    // Shown only for a patch that went through and merged at least one duplicate.
    if (outcome.result == PatchResult::Patched && outcome.mergedDuplicates > 0)
        Desktop().PlainMessageBox(FromNative(MergedDuplicatesText(outcome.mergedDuplicates)));
}

void TForm1::Button8Click()
{
    CancelFlag.store(1);
}

namespace {

// What a drop holds: nothing usable, one folder, or one archive.
enum class DropKind { None, Folder, Archive };

// One existing folder, or one existing file named ".pbo".
DropKind KindOfDrop(const QStringList& localPaths)
{
    // Two or more paths, or one empty path, is never a usable drop.
    if (localPaths.size() != 1 || localPaths.front().isEmpty())
        return DropKind::None;
    const QFileInfo dropped(localPaths.front());
    if (dropped.isDir())
        return DropKind::Folder;
    // Any other existing file, or a path that names nothing, is not accepted.
    if (dropped.isFile() && HasPboSuffix(ToNative(localPaths.front())))
        return DropKind::Archive;
    return DropKind::None;
}

QStringList LocalPathsOf(const QMimeData* mime)
{
    // One non-local URL empties the whole list, so a drop mixing local files with remote ones is
    // refused outright.
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

bool TForm1::AcceptsDrop(const QStringList& localPaths) const
{
    // Drops are refused during a run and on the Settings and About tabs.
    if (operationRunning_)
        return false;
    QWidget* tab = PageControl1->currentWidget();
    if (tab != TabSheet1 && tab != TabSheet2)
        return false;
    return KindOfDrop(localPaths) != DropKind::None;
}

void TForm1::DropLocalPaths(const QStringList& localPaths)
{
    // Checked again because the run state may have changed between the drop and this posted call.
    if (!AcceptsDrop(localPaths))
        return;
    const DropKind kind = KindOfDrop(localPaths);
    // The picker's form: a full path, the root as "/" (a drive's as C:\), no
    // separator at the end, the system's separators.
    const std::string path =
        ToNative(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(localPaths.front()).absoluteFilePath())));
    // On the patch tab a folder becomes the source and an archive the target; on the Pack/Unpack
    // tab a folder is packed and an archive unpacked.
    if (PageControl1->currentWidget() == TabSheet1) {
        if (kind == DropKind::Folder)
            ChoosePatchFolder(path);
        else
            ChoosePatchTarget(FromNative(path));
    } else {
        if (kind == DropKind::Folder)
            PackChosenFolder(path);
        else
            UnpackArchive(path);
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrop(LocalPathsOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again on every move, so the cursor shows whether the window takes the drop at that
    // moment.
    if (AcceptsDrop(LocalPathsOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPathsOf(event->mimeData());
    if (!AcceptsDrop(paths)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The command runs once the drop is over: a save dialog or a long run
    // inside the drop would keep the dragging program waiting.
    QTimer::singleShot(0, this, [this, paths] { RunHandler([this, &paths] { DropLocalPaths(paths); }); });
}

void TForm1::SetStartingButtonsEnabled(bool enabled)
{
    // The two Cancel buttons are not in this list, so they stay usable during a run.
    for (QPushButton* button : {Button1, Button2, Button4, Button5, Button6})
        button->setEnabled(enabled);
}

// errorsBefore_ keeps the count of exceptions in flight, so the destructor can tell a new
// exception from one that was already unwinding when the scope began.
TForm1::OperationScope::OperationScope(TForm1& form, OperationDisplay* display)
    : form_(form), display_(display), errorsBefore_(std::uncaught_exceptions())
{
    // Set before the buttons are disabled; every starting handler checks this flag as well.
    form_.operationRunning_ = true;
    form_.SetStartingButtonsEnabled(false);
}

void TForm1::FlushDisplays()
{
    packUnpackDisplay_->Flush();
    patchDisplay_->Flush();
}

TForm1::OperationScope::~OperationScope()
{
    // Both displays are flushed before anything else, so the window shows the last status, such as
    // the entry that failed, before any error box.
    form_.FlushDisplays();
    // Left by an error: the box that shows it comes next, over a display
    // that no longer claims the run is going.
    if (display_ != nullptr && std::uncaught_exceptions() > errorsBefore_)
        ShowRunFailed(*display_);
    form_.SetStartingButtonsEnabled(true);
    // Cleared last, so no new run can start while the scope is still finishing.
    form_.operationRunning_ = false;
    if (form_.closeRequested_) {
        // The settings were saved when the close was asked for.
        form_.closeAfterOperation_ = true;
        // close() is posted instead of called, so it runs after the handler that held this scope
        // has returned.
        QTimer::singleShot(0, &form_, [form = &form_] { form->close(); });
    }
}

}  // namespace tarnwell
