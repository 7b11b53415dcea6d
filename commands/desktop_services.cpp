#include "commands/desktop_services.h"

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

DesktopServices* installed = nullptr;
QPointer<QWidget> dialogOwner;

QWidget* MainWindow()
{
    return dialogOwner.data();
}

int RunBox(QMessageBox::Icon icon, const QString& caption, const QString& text, QWidget* owner, bool centre)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    if (centre) {
        box.adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
    }
    return box.exec();
}

}  // namespace

void QtDesktopServices::ErrorBox(const QString& text)
{
    RunBox(QMessageBox::Critical, QStringLiteral("Error"), text, MainWindow(), false);
}

void QtDesktopServices::PlainMessageBox(const QString& text)
{
    RunBox(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text, nullptr, true);
}

void QtDesktopServices::ApplicationErrorBox(const QString& text)
{
    RunBox(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, MainWindow(), false);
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
