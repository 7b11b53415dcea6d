#include "app/qt/desktop_services.h"

#include "commands/window_rules.h"
#include "engine/version.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QUrl>

namespace tarnwell {

namespace {

DesktopServices* installed = nullptr;
QPointer<QWidget> dialogOwner;

QWidget* MainWindow()
{
    return dialogOwner.data();
}

// Room that a title bar takes beside its caption: the window's icon and its
// buttons (minimise, maximise and close on most desktops), with a margin.
constexpr int kTitleBarRoom = 160;

// A message box sizes itself to its text alone, so that a short text ("File
// not found.") would leave the caption cut. A spacer across the box's grid
// keeps it at least as wide as its caption needs, in the title bar's font
// (taken as the window's bold face, a little larger).
void MakeRoomForCaption(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(titleFont.pixelSize() * 3 / 2);
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(BoxKind kind, const QString& text, QWidget* owner)
{
    const bool plain = kind == BoxKind::Plain;
    auto box = std::make_unique<QMessageBox>(plain ? QMessageBox::NoIcon : QMessageBox::Critical,
                                             kind == BoxKind::Error ? QStringLiteral("Error")
                                                                    : QString::fromUtf8(kApplicationTitle),
                                             text, QMessageBox::Ok, plain ? nullptr : owner);
    MakeRoomForCaption(*box);
    if (plain) {
        // Centred on the screen rather than on the window.
        box->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box->move(screen->availableGeometry().center() - box->rect().center());
    }
    return box;
}

std::unique_ptr<QMessageBox> MakeQuestionBox(const QString& text, const QString& accept, QWidget* owner)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), text,
                                             QMessageBox::NoButton, owner);
    box->addButton(accept, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    MakeRoomForCaption(*box);
    return box;
}

namespace {

// Watches one dialog and the popups of its completers.
class PopupKeeper : public QObject {
public:
    static constexpr char kName[] = "tarnwell_popup_keeper";

    explicit PopupKeeper(QWidget& dialog) : QObject(&dialog), dialog_(dialog)
    {
        setObjectName(QString::fromUtf8(kName));
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            WatchPopups();
        } else if (watched == &dialog_ && event->type() == QEvent::Hide) {
            HidePopups();
        } else if (event->type() == QEvent::Show && !dialog_.isVisible()) {
            // A completer opens its list again once a folder has been read,
            // which can be after the dialog has closed. It is taken down
            // once it has been shown: hiding it inside its own show would
            // leave the platform's window on screen.
            QPointer<QWidget> popup = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, this, [this, popup] {
                if (popup && !dialog_.isVisible())
                    popup->hide();
            });
        }
        return false;
    }

private:
    // A completer's popup has no parent: it is a window of its own, which
    // the dialog does not hide with itself.
    QList<QWidget*> Popups() const
    {
        QList<QWidget*> popups;
        for (QCompleter* completer : dialog_.findChildren<QCompleter*>())
            popups << completer->popup();
        return popups;
    }
    void WatchPopups()
    {
        for (QWidget* popup : Popups()) {
            if (!watched_.contains(popup)) {
                popup->installEventFilter(this);
                watched_ << popup;
            }
        }
    }
    void HidePopups()
    {
        for (QWidget* popup : Popups())
            popup->hide();
    }

    QWidget& dialog_;
    QList<QPointer<QWidget>> watched_;
};

}  // namespace

void KeepPopupsWithDialog(QWidget& dialog)
{
    if (!dialog.findChild<QObject*>(QString::fromUtf8(PopupKeeper::kName), Qt::FindDirectChildrenOnly))
        new PopupKeeper(dialog);
}

void QtDesktopServices::ErrorBox(const QString& text)
{
    MakeMessageBox(BoxKind::Error, text, MainWindow())->exec();
}

void QtDesktopServices::PlainMessageBox(const QString& text)
{
    MakeMessageBox(BoxKind::Plain, text, MainWindow())->exec();
}

void QtDesktopServices::ApplicationErrorBox(const QString& text)
{
    MakeMessageBox(BoxKind::ApplicationError, text, MainWindow())->exec();
}

bool QtDesktopServices::QuestionBox(const QString& text, const QString& accept)
{
    const std::unique_ptr<QMessageBox> box = MakeQuestionBox(text, accept, MainWindow());
    box->exec();
    return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
}

std::optional<QString> QtDesktopServices::PickFolder(const QString& title)
{
    // Only existing folders can be confirmed: the picker starts in the home
    // folder, shows folders alone and offers no "new folder" button.
    QFileDialog picker(MainWindow(), title, QDir::homePath());
    picker.setFileMode(QFileDialog::Directory);
    picker.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    KeepPopupsWithDialog(picker);
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty())
        return std::nullopt;
    return picker.selectedFiles().front();
}

std::optional<QString> QtDesktopServices::ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    KeepPopupsWithDialog(dialog);
    dialog.setNameFilter(request.filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (!request.name.isEmpty())
        dialog.selectFile(request.name);
    // The name typed last would otherwise stay in the field, and a new one
    // typed after it.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        if (request.name.isEmpty())
            name->clear();
        name->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(files.front());  // Qt's paths use "/" everywhere
}

bool QtDesktopServices::OpenUrl(const QString& url)
{
    // fromUserInput drops the blanks around an address and reads a bare path
    // as a local file. xdg-open tells only by its exit status whether a
    // program took the address, and may wait for that program: it runs on
    // its own, and when it fails a plain box names the address.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QUrl::fromUserInput(url).toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(opener, &QProcess::finished, opener, [opener, url](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            Desktop().PlainMessageBox(QString::fromStdString(CannotOpenAddressText(url.toStdString())));
    });
    opener->start();
    if (!opener->waitForStarted()) {
        delete opener;
        return false;  // no xdg-open: the caller says so
    }
    return true;
}

void QtDesktopServices::SetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

DesktopServices& Desktop()
{
    static QtDesktopServices real;
    return installed ? *installed : real;
}

DesktopServices* SetDesktop(DesktopServices* services)
{
    DesktopServices* previous = installed;
    installed = services;
    return previous;
}

}  // namespace tarnwell

namespace tarnwell {

void SetDialogOwner(QWidget* owner)
{
    dialogOwner = owner;
}

}  // namespace tarnwell
