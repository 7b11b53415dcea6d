/*
 * Builds the program's fixed-size main window in code: four tab pages and a bottom panel, with
 * every control placed at absolute coordinates, then lends them to FormLogic through two adapters.
 * Controls maps each Ctl value to a widget and sets texts, checks and progress with the
 * user-change signals blocked. Dialogs sends message boxes, pickers and file dialogs through
 * Desktop(). The constructor builds every page before it creates the adapters and the logic, then
 * connects signals, sets the Tab order and publishes Form1. Keys, drops, banner clicks and closes
 * arrive as Qt events and are passed to the logic, mostly through RunHandler.
 */
#include "app/qt/unit1.h"

#include "app/about_texts.h"
#include "app/qt/application_error.h"
#include "app/qt/desktop_shortcut.h"
#include "app/qt/pictures.h"
#include "app/qt/readme_location.h"
#include "app/qt/window_hints.h"
#include "app/qt/desktop_services.h"
#include "app/qt/native_text.h"
#include "commands/pack_commands.h"
#include "commands/window_rules.h"
#include "controls/qt/grlink.h"
#include "engine/version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace tarnwell {

// Set to the window at the end of its constructor; the destructor clears it only while it still
// points to that window.
TForm1* Form1 = nullptr;

namespace {

// The window's text face: URW's Nimbus Sans (Debian's fonts-urw-base35). At
// 10 pixels its texts take about the room the layout gives them at 96 dots
// per inch; at 11 the check boxes' captions no longer fit their boxes.
constexpr char kFontFamily[] = "Nimbus Sans";
constexpr int kFontPixels = 10;

}  // namespace

// A pixel size, not a point size, keeps the text at the same number of pixels at any screen
// density. The SansSerif hint lets Qt choose a substitute when the family is missing.
QFont WindowFont()
{
    QFont font(QString::fromUtf8(kFontFamily));
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Sets a label's text and sizes the label to it.
void SetCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    // Labels are only moved and never given a size, so without adjustSize a label keeps its
    // default width and can cut its text short.
    label->adjustSize();
}

// Geometry is in the parent's coordinates. Only the tab pages use a layout, so these numbers are
// the control's final place and size.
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
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    // A null QString (as passed for the status labels) shows the label's own name until the logic
    // sets a text; an empty but non-null text stays empty.
    SetCaption(label, text.isNull() ? Text(name) : text);
    return label;
}

// Push buttons, edit fields, check boxes and the list box: a Tab-key stop
// (the window's Tab order is set once every control exists), the hint as a
// tool tip.
void TabStop(QWidget* widget, const char* hint)
{
    // StrongFocus lets the control take focus both from the Tab key and from a click.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setToolTip(Text(hint));
}

// A link stands right after the text before it, one blank on, whatever
// room the text takes in the window's face.
void PlaceAfter(TGrlink* link, const QLabel* lead)
{
    // For example, a lead label at x 64 whose text plus one blank measures 80 pixels puts the link
    // at x 144. This replaces the left given when the link was made.
    link->move(lead->x() + lead->fontMetrics().horizontalAdvance(lead->text() + QLatin1Char(' ')), lead->y());
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, const char* caption,
                        const char* hint)
{
    // Every push button is 75 x 25. With auto-default off, no button becomes the window's default,
    // so Enter is left to the escape hook, which presses the focused button.
    auto* button = Place(new QPushButton(Text(caption), parent), name, left, top, 75, 25);
    button->setAutoDefault(false);
    TabStop(button, hint);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, const char* hint)
{
    auto* edit = Place(new QLineEdit(parent), name, left, top, width, 21);
    // Read-only: the paths in these fields are filled in by the logic from pickers, drops and
    // settings, not typed.
    edit->setReadOnly(true);
    edit->setAcceptDrops(false);  // a drop on a field goes to the window's commands
    TabStop(edit, hint);
    return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int left, int top, int width, const char* caption,
                        const char* hint)
{
    auto* box = Place(new QCheckBox(Text(caption), parent), name, left, top, width, 17);
    TabStop(box, hint);
    return box;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name)
{
    // Both tabs' bars share one place and size, since only one page is shown at a time.
    auto* bar = Place(new QProgressBar(parent), name, 8, 272, 457, 17);
    // The range is 0 to 100 until the logic calls SetProgressMax.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

TGrlink* MakeLink(QWidget* parent, const char* name, int left, int top, const char* caption, const QString& url)
{
    auto* link = new TGrlink(parent);
    link->setObjectName(Text(name));
    QFont font = WindowFont();
    font.setUnderline(true);
    link->setFont(font);
    link->move(left, top);
    // The underlined font is set first so that adjustSize measures the caption in the font it is
    // drawn in.
    SetCaption(link, Text(caption));
    link->URL = url;
    return link;
}

// Runs a function on every event of the objects it watches; true takes the
// event.
class EventHook : public QObject {
public:
    // Parented to owner, so the hook is deleted with it unless it is deleted earlier by hand.
    EventHook(QObject* owner, std::function<bool(QObject*, QEvent*)> hook) : QObject(owner), hook_(std::move(hook)) {}

protected:
    // Returning true stops the event before it reaches the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> hook_;
};

// A tab page holding one group box that fills it.
QGroupBox* AddPage(QTabWidget* pages, QWidget*& page, const char* pageName, const char* tabCaption,
                   const char* boxName, const char* boxCaption)
{
    // The page has no parent at first; addTab below makes the tab widget its parent.
    page = new QWidget;
    page->setObjectName(Text(pageName));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(Text(boxCaption), page);
    box->setObjectName(Text(boxName));
    layout->addWidget(box);
    // The order of the AddPage calls sets each page's index, and ShownTab and ShowTab convert
    // these indices to and from Tab directly.
    pages->addTab(page, Text(tabCaption));
    return box;
}

}  // namespace

// The controls, lent to the logic. A state set from here runs no handler:
// the signals that carry the user's changes are held back meanwhile.
class TForm1::Controls final : public FormControls {
public:
    explicit Controls(TForm1& form) : form_(form) {}

    // Form1 is tested first because Widget maps it to the window itself, which is none of the
    // three widget types below. A control of any other type, such as the slider or a progress bar,
    // is left unchanged.
    void SetText(Ctl control, const std::string& text) override
    {
        const QString value = FromNative(text);
        QWidget* widget = Widget(control);
        if (control == Ctl::Form1)
            form_.setWindowTitle(value);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            SetCaption(label, value);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(value);
    }
    // Follows the same type tests as SetText; a control of any other type reads as an empty
    // string.
    std::string Text(Ctl control) const override
    {
        QWidget* widget = Widget(control);
        if (control == Ctl::Form1)
            return ToNative(form_.windowTitle());
        if (auto* label = qobject_cast<QLabel*>(widget))
            return ToNative(label->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return ToNative(edit->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return ToNative(button->text());
        return std::string();
    }
    void SetVisible(Ctl control, bool visible) override { Widget(control)->setVisible(visible); }
    void SetEnabled(Ctl control, bool enabled) override { Widget(control)->setEnabled(enabled); }
    void SetChecked(Ctl box, bool checked) override
    {
        auto* check = qobject_cast<QCheckBox*>(Widget(box));
        // The blocker holds back toggled until the end of the scope, so a state set by the logic
        // does not run the handler connected in Wire.
        const QSignalBlocker quiet(check);
        check->setChecked(checked);
    }
    bool Checked(Ctl box) const override { return qobject_cast<QCheckBox*>(Widget(box))->isChecked(); }
    int TrackPosition() const override { return form_.TrackBar1->value(); }
    void SetTrackPosition(int position) override
    {
        // Blocks valueChanged, so TrackBar1Change does not run for a position set by the logic.
        const QSignalBlocker quiet(form_.TrackBar1);
        form_.TrackBar1->setValue(position);
    }
    void ClearList() override { form_.ListBox1->clear(); }
    void AddListItems(const std::vector<std::string>& items) override
    {
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(items.size()));
        for (const std::string& item : items)
            lines << FromNative(item);
        form_.ListBox1->addItems(lines);
    }
    std::size_t ListCount() const override { return static_cast<std::size_t>(form_.ListBox1->count()); }
    // The range always starts at 0; max becomes its upper end.
    void SetProgressMax(Ctl bar, int max) override { qobject_cast<QProgressBar*>(Widget(bar))->setRange(0, max); }
    void SetProgress(Ctl bar, int position) override { qobject_cast<QProgressBar*>(Widget(bar))->setValue(position); }
    Tab ShownTab() const override { return static_cast<Tab>(form_.PageControl1->currentIndex()); }
    void ShowTab(Tab tab) override { form_.PageControl1->setCurrentIndex(static_cast<int>(tab)); }
    void ApplyTransparency(bool on, std::uint8_t level) override
    {
        // level runs from 0 to 255; for example, 128 gives an opacity of 128 / 255, about 0.50.
        // Turning it off always restores full opacity.
        form_.setWindowOpacity(on ? level / 255.0 : 1.0);
    }
    // Handles pending paints and input while the logic is still inside a call, for example during
    // a long run.
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    void CloseLater() override
    {
        // Deferred by a zero-length timer, because close() would call closeEvent, and so the
        // logic, while the logic is still inside the call that asked for the close.
        QTimer::singleShot(0, &form_, [form = &form_] { form->close(); });
    }

private:
    // Maps each Ctl value to the member holding its widget; a value outside the switch falls
    // through to the window itself.
    QWidget* Widget(Ctl control) const
    {
        TForm1& f = form_;
        switch (control) {
        case Ctl::Form1: return &f;
        case Ctl::Edit1: return f.Edit1;
        case Ctl::Button4: return f.Button4;
        case Ctl::Edit2: return f.Edit2;
        case Ctl::Button5: return f.Button5;
        case Ctl::Button6: return f.Button6;
        case Ctl::ListBox1: return f.ListBox1;
        case Ctl::Label14: return f.Label14;
        case Ctl::Label15: return f.Label15;
        case Ctl::ProgressBar2: return f.ProgressBar2;
        case Ctl::StatusString2: return f.StatusString2;
        case Ctl::Button8: return f.Button8;
        case Ctl::ResultString2: return f.ResultString2;
        case Ctl::Button1: return f.Button1;
        case Ctl::Button2: return f.Button2;
        case Ctl::ProgressBar1: return f.ProgressBar1;
        case Ctl::StatusString1: return f.StatusString1;
        case Ctl::Button3: return f.Button3;
        case Ctl::ResultString1: return f.ResultString1;
        case Ctl::CheckBox1: return f.CheckBox1;
        case Ctl::TrackBar1: return f.TrackBar1;
        case Ctl::Label16: return f.Label16;
        case Ctl::SpeedButton1: return f.SpeedButton1;
        case Ctl::CheckBox2: return f.CheckBox2;
        case Ctl::Edit3: return f.Edit3;
        case Ctl::Button7: return f.Button7;
        case Ctl::CheckBox3: return f.CheckBox3;
        case Ctl::CheckBox4: return f.CheckBox4;
        case Ctl::Label1: return f.Label1;
        }
        return &f;
    }

    TForm1& form_;
};

// What waits for the user or leaves the program, through the desktop
// services that tests script.
class TForm1::Dialogs final : public FormDesktop {
public:
    explicit Dialogs(TForm1& form) : form_(form) {}

    void ErrorBox(const std::string& text) override { Desktop().ErrorBox(FromNative(text)); }
    void PlainMessageBox(const std::string& text) override { Desktop().PlainMessageBox(FromNative(text)); }
    void ApplicationErrorBox(const std::string& text) override { Desktop().ApplicationErrorBox(FromNative(text)); }
    bool AskReplace(const std::string& question) override
    {
        return Desktop().QuestionBox(FromNative(question), QString::fromUtf8(kReplaceAnswer));
    }
    std::optional<std::string> PickFolder(const std::string& title) override
    {
        const std::optional<QString> chosen = Desktop().PickFolder(FromNative(title));
        if (!chosen)
            return std::nullopt;
        return PickerFormOf(ToNative(*chosen));
    }
    std::optional<std::string> OpenFile(const FileRequest& request) override
    {
        // Both requests use the window's long-lived dialogs, so the filter and default suffix set
        // in the constructor stay in force.
        return ExecFileDialog(*form_.OpenDialog1, request);
    }
    std::optional<std::string> SaveFile(const FileRequest& request) override
    {
        return ExecFileDialog(*form_.SaveDialog1, request);
    }
    bool OpenUrl(const std::string& url) override { return Desktop().OpenUrl(FromNative(url)); }
    std::optional<std::string> CreateDesktopShortcut() override
    {
        const QString desktop = GetDesktopFolder();
        // With no desktop folder, nothing is created and the logic gets nullopt.
        if (desktop.isEmpty())
            return std::nullopt;
        const QString shortcut = QDir(desktop).filePath(QString::fromUtf8(kShortcutFileName));
        // The icon path is empty when the icon could not be written, and is passed on as it is.
        CreateShortcut(shortcut, QCoreApplication::applicationFilePath(), SaveProgramIconFile());
        return ToNative(shortcut);
    }

private:
    // The dialog's filter and default suffix were set once with the dialog.
    static std::optional<std::string> ExecFileDialog(QFileDialog& dialog, const FileRequest& request)
    {
        // The request's folder, name and filter are converted from native bytes; nullopt means the
        // dialog returned no file.
        const std::optional<QString> chosen = Desktop().ExecFileDialog(
            dialog, {FromNative(request.folder), FromNative(request.name), FromNative(request.filter),
                     request.askOverwrite});
        if (!chosen)
            return std::nullopt;
        return ToNative(*chosen);
    }

    TForm1& form_;
};

// The hints give a title bar, system menu, minimize and close buttons but no maximize button, in
// keeping with the fixed size.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    EnsurePictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Text(kApplicationTitle));
    setFont(WindowFont());
    setWindowIcon(ProgramIcon());
    // All placements below are absolute and assume this size.
    setFixedSize(kClientWidth, kClientHeight);
    move(249, 127);

    // The tabs take y 0 to 402 and the panel the 96 pixels below them, both 487 wide.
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
    setAcceptDrops(true);

    GroupBox4 = AddPage(PageControl1, TabSheet1, "TabSheet1", "Tarnwell", "GroupBox4", "Tarnwell");
    GroupBox2 = AddPage(PageControl1, TabSheet2, "TabSheet2", "Pack/Unpack", "GroupBox2", "Pack/Unpack pbo files");
    GroupBox5 = AddPage(PageControl1, TabSheet3, "TabSheet3", "Settings", "GroupBox5", "Settings");
    GroupBox3 = AddPage(PageControl1, TabSheet4, "TabSheet4", "About", "GroupBox3", "About");
    // The patch page is shown first at start.
    PageControl1->setCurrentWidget(TabSheet1);

    // Each Build function fills a group box that AddPage made, so the pages must exist first. The
    // adapters created below reach the control members, so every member is set before them.
    BuildPatchTab();
    BuildPackUnpackTab();
    BuildSettingsTab();
    BuildAboutTab();
    BuildBottomPanel();

    // The adapters exist before the logic that is given them.
    controls_ = std::make_unique<Controls>(*this);
    dialogs_ = std::make_unique<Dialogs>(*this);
    logic_ = std::make_unique<FormLogic>(*controls_, *dialogs_, Settings());
    logic_->webPage = ToNative(MakersPageUrl());

    // Signals are connected only after setup, so the setChecked and setValue calls made while
    // building run no handler.
    Wire();
    SetTabOrder();
    // Published last, once the window is fully built and wired.
    Form1 = this;
    SetDialogOwner(this);
}

TForm1::~TForm1()
{
    // The hook watches every object of the program: it goes first, before
    // the widgets it would ask about are taken down.
    delete escapeHook_;
    // Cleared only when it still points here, so a window made later stays published.
    if (Form1 == this)
        Form1 = nullptr;
}

// Coordinates are relative to the group box.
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
    ListBox1 = Place(new QListWidget(box), "ListBox1", 16, 120, 361, 135);
    ListBox1->setUniformItemSizes(true);
    TabStop(ListBox1, "List of files in selected folder");
    // Hidden at start; the logic shows it through SetVisible.
    Label14 = MakeLabel(box, "Label14", 384, 152, QString());
    Label14->hide();
    Label15 = MakeLabel(box, "Label15", 384, 168, QString());
    Label15->hide();
    ProgressBar2 = MakeProgressBar(box, "ProgressBar2");
    StatusString2 = MakeLabel(box, "StatusString2", 8, 296, QString());
    StatusString2->hide();
    // The Cancel buttons on both tabs stand at the same place.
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
    TrackBar1->setRange(kTrackBarMin, kTrackBarMax);
    // The slider starts at its maximum and is disabled until the logic enables it.
    TrackBar1->setValue(kTrackBarMax);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    TrackBar1->setSingleStep(1);
    // Arrow keys move by 1 and Page Up or Page Down by 2; a tick is drawn every 5 steps.
    TrackBar1->setPageStep(2);
    TrackBar1->setFocusPolicy(Qt::StrongFocus);
    TrackBar1->setEnabled(false);
    Label16 = MakeLabel(box, "Label16", 224, 88, QString());
    SpeedButton1 = Place(new QToolButton(box), "SpeedButton1", 16, 104, 38, 38);
    SpeedButton1->setAutoRaise(true);
    // The emblem's key colour stays transparent in the button's icon.
    SpeedButton1->setIcon(QIcon(EmblemPixmap()));
    SpeedButton1->setIconSize(QSize(32, 32));
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);
    SpeedButton1->setToolTip(QStringLiteral("Create Shortcut"));
    CheckBox2 = MakeCheckBox(box, "CheckBox2", 16, 160, 233, "Offer to create packed file in Addons folder",
                             "Offer to create packed file in Addons folder");
    Label17 = MakeLabel(box, "Label17", 16, 184, Text("Operation Flashpoint Addons folder:"));
    Edit3 = MakeEdit(box, "Edit3", 16, 200, 369, "Addons folder");
    // The Addons field and its Change button start disabled, until the logic enables them.
    Edit3->setEnabled(false);
    Button7 = MakeButton(box, "Button7", 392, 198, "Change", "Change path to addon folder");
    Button7->setEnabled(false);
    CheckBox3 = MakeCheckBox(box, "CheckBox3", 16, 232, 97, "Create backups", "Create backups if file exists");
    // Backups start on. The box is checked before Wire, so no handler runs.
    CheckBox3->setChecked(true);
    CheckBox4 = MakeCheckBox(box, "CheckBox4", 16, 256, 177, "Unpack config.bin as config.cpp",
                             "Write binarized configs (config.bin, mission.sqm, *.rvmat) as text when unpacking");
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
    PlaceAfter(Grlink1, Label2);
    PlaceAfter(Grlink4, Label5);
    PlaceAfter(Grlink3, Label4);
    GroupBox6 = Place(new QGroupBox(Text(about::kCrewCaption), box), "GroupBox6", 64, 112, 241, 97);

    // Each name array and its id array are in the same order, so every member keeps its own object
    // name, even where Label13 comes before Label12.
    QLabel** names[4] = {&Label6, &Label7, &Label8, &Label9};
    QLabel** roles[4] = {&Label10, &Label11, &Label13, &Label12};
    const char* nameIds[4] = {"Label6", "Label7", "Label8", "Label9"};
    const char* roleIds[4] = {"Label10", "Label11", "Label13", "Label12"};
    for (int row = 0; row < 4; ++row) {
        // Rows are 16 pixels apart; for example, row 2 sits at 24 + 32 = 56.
        const int top = 24 + 16 * row;
        *names[row] = MakeLabel(GroupBox6, nameIds[row], 8, top, Text(about::kCrew[row].name));
        QLabel* role = MakeLabel(GroupBox6, roleIds[row], 0, top, Text(about::kCrew[row].role));
        // For example, a role 60 pixels wide moves to x 172 and ends at 232.
        role->move(232 - role->width(), top);  // right edges lined up
        *roles[row] = role;
    }
}

void TForm1::BuildBottomPanel()
{
    // Inset by 1 pixel inside the panel's 1-pixel raised frame.
    GroupBox1 = Place(new QGroupBox(Panel1), "GroupBox1", 1, 1, 485, 94);
    Label3 = MakeLabel(GroupBox1, "Label3", 8, 10, Text(about::kCreditLine));
    Grlink2 = MakeLink(GroupBox1, "Grlink2", 162, 10, about::kMailCaption, Text(about::kMailUrl));
    PlaceAfter(Grlink2, Label3);
    Image1 = Place(new QLabel(GroupBox1), "Image1", 8, 27, 468, 60);
    Image1->setPixmap(BannerPixmap());
    // A QLabel has no click signal, so the window's eventFilter watches the banner's mouse events
    // instead.
    Image1->installEventFilter(this);
}

void TForm1::Wire()
{
    // toggled also fires for setChecked made in code, which is why the Controls adapter blocks
    // signals.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    // valueChanged fires for dragging, keys and setValue alike.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });

    // Esc without Shift, Ctrl or Alt presses the Cancel button of the tab
    // shown; on the Settings and About tabs it cancels as they do. The key is
    // taken as it reaches any widget of the window (see eventFilter), not
    // through a shortcut: a shortcut is matched only while the window counts
    // as the active one, which it does not for a moment after a dialog or a
    // popup has closed, and a run starts right then.
    escapeHook_ = new EventHook(this, [this](QObject* watched, QEvent* event) {
        // Enter presses the focused button, as Space does.
        if (IsEnterOnAButton(watched, event)) {
            // click() emits clicked, so the same handler runs as for a mouse click; returning true
            // keeps the key from the button itself.
            event->accept();
            static_cast<QAbstractButton*>(watched)->click();
            return true;
        }
        if (!IsEscapeForThisWindow(watched, event))
            return false;
        event->accept();
        // Esc goes through RunHandler, like drops and start paths.
        logic_->RunHandler(&FormLogic::EscapePressed);
        return true;
    });
    // An application-wide filter sees every object's events before the object does. This is why
    // the destructor deletes it first.
    qApp->installEventFilter(escapeHook_);
}

void TForm1::SetTabOrder()
{
    // Tab and Shift+Tab go round the tab bar and the controls of the page
    // shown in reading order, row by row, left to right, then the bottom
    // panel's link; the other pages' controls are hidden and passed over,
    // and so are disabled ones.
    const QList<QWidget*> order = {PageControl1->tabBar(),
                                   Edit1, Button4, Edit2, Button5, ListBox1, Button6, Button8,
                                   Button1, Button2, Button3,
                                   CheckBox1, TrackBar1, SpeedButton1, CheckBox2, Edit3, Button7, CheckBox3, CheckBox4,
                                   Grlink1, Grlink4, Grlink3,
                                   Grlink2};
    // Each step links the previous widget to the next; for example, i = 1 links the tab bar to
    // Edit1.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

bool TForm1::IsEnterOnAButton(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out, so the keypad's Enter counts too; any other modifier, such as
    // Shift+Enter, leaves the key alone.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Push buttons and the shortcut button; a check box keeps Space alone.
    return button != nullptr && qobject_cast<QCheckBox*>(button) == nullptr && button->window() == this &&
           button->hasFocus() && button->isEnabled();
}

bool TForm1::IsEscapeForThisWindow(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Shift, Ctrl and Alt rule the key out; Meta or the keypad flag do not.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Widgets inside a dialog have the dialog as their window and are passed over.
    if (widget == nullptr || widget->window() != this)
        return false;
    // A modal dialog over the window takes its own Esc.
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == this;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The click counts only when the left button is released inside the banner, so moving off it
    // before releasing gives no click.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint()))
            Image1Click();
    }
    // Every event still goes on; the banner's events are never taken.
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // During a run the close cancels it, and the window closes once the run
    // has ended.
    if (logic_->FormClose())
        event->accept();
    else
        event->ignore();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after Qt's own handling, on every show.
    SetTitleBarButtons(*this);
}

namespace {

// Keeps the order of the paths.
std::vector<std::string> NativePaths(const QStringList& paths)
{
    std::vector<std::string> native;
    native.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths)
        native.push_back(ToNative(path));
    return native;
}

// A single non-local URL, such as a web link among files, empties the whole list, so a mixed drop
// reaches the logic as no paths at all. Missing data or data without URLs also gives an empty
// list.
QStringList LocalPathsOf(const QMimeData* mime)
{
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
    // The logic is asked again on each call, so the answer follows its current state.
    return logic_->AcceptsDrop(NativePaths(localPaths));
}

void TForm1::DropLocalPaths(const QStringList& localPaths)
{
    const std::vector<std::string> paths = NativePaths(localPaths);
    logic_->RunHandler([&] { logic_->DropPaths(paths); });
}

void TForm1::OpenStartPaths(const QStringList& paths)
{
    const std::vector<std::string> native = NativePaths(paths);
    logic_->RunHandler([&] { logic_->OpenStartPaths(native); });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move ask the same question; Qt delivers a drop only where the last move was
    // accepted.
    if (AcceptsDrop(LocalPathsOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrop(LocalPathsOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPathsOf(event->mimeData());
    // Checked again at the drop, since the logic's state may have changed during the drag.
    if (!AcceptsDrop(paths)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The command runs once the drop is over: a save dialog or a long run
    // inside the drop would keep the dragging program waiting.
    QTimer::singleShot(0, this, [this, paths] { DropLocalPaths(paths); });
}

}  // namespace tarnwell
