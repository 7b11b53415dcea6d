/*
 * The Qt side of the desktop services: message boxes, the folder and file pickers, opening
 * addresses and the clipboard. Desktop() gives a DesktopServices installed with SetDesktop, or
 * else one QtDesktopServices built on first use. Every dialog is parented to the widget given to
 * SetDialogOwner, which a QPointer holds, so after that widget is destroyed the dialogs open with
 * no parent.
 */
#include "commands/desktop_services.h"

#include "commands/native_text.h"
#include "engine/version.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QUrl>

namespace tarnwell {

namespace {

// Not owned; null means Desktop() uses the Qt services.
DesktopServices* installed = nullptr;
// QPointer reads null once the widget is destroyed, so no dialog is given a dead parent.
QPointer<QWidget> dialogOwner;

QWidget* MainWindow()
{
    return dialogOwner.data();
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(BoxKind kind, const QString& text, QWidget* owner)
{
    const bool plain = kind == BoxKind::Plain;
    // Plain boxes get no icon and no parent; Error boxes have the caption "Error", the other kinds
    // the application's title, and only Error and ApplicationError boxes show the critical icon
    // and sit over owner.
    auto box = std::make_unique<QMessageBox>(plain ? QMessageBox::NoIcon : QMessageBox::Critical,
                                             kind == BoxKind::Error ? QStringLiteral("Error")
                                                                    : QString::fromUtf8(kApplicationTitle),
                                             text, QMessageBox::Ok, plain ? nullptr : owner);
    if (plain) {
        // Centred on the screen rather than on the window.
        box->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box->move(screen->availableGeometry().center() - box->rect().center());
    }
    return box;
}

void QtDesktopServices::ErrorBox(const QString& text)
{
    // exec() blocks until the box is closed; the unique_ptr then deletes it.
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

std::optional<QString> QtDesktopServices::PickFolder(const QString& title)
{
    // Only existing folders can be confirmed: the picker starts in the home
    // folder, shows folders alone and offers no "new folder" button.
    const QString folder = QFileDialog::getExistingDirectory(
        MainWindow(), title, QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDesktopServices::ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    dialog.setNameFilter(request.filter);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (!request.name.isEmpty())
        dialog.selectFile(request.name);
    // A cancelled dialog, or one accepted with no file selected, gives nothing.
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
    // as a local file.
    return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

void QtDesktopServices::SetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

DesktopServices& Desktop()
{
    static QtDesktopServices real;
    // An installed service takes precedence over the Qt one for as long as it stays installed.
    return installed ? *installed : real;
}

DesktopServices* SetDesktop(DesktopServices* services)
{
    // The previous service is returned so the caller can put it back; passing null restores the Qt
    // services.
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
