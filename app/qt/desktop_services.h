#pragma once
// Everything the window asks of the desktop that waits for the user or leaves
// the program: message boxes, the folder picker, the file dialogs, opening an
// address and the clipboard. The window and the commands reach them only through this
// interface, so tests put a scripted recorder in place of the real dialogs.

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace tarnwell {

// What a file dialog is asked to show when it opens.
struct FileDialogRequest {
    QString folder;  // where it starts; empty: where it stood last
    QString name;    // the file name proposed; empty: none
    QString filter;  // "PBO files (*.pbo)"
    // A save dialog asks the platform's question before it accepts the name
    // of an existing file.
    bool confirmOverwrite = false;
};

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Error icon, caption "Error", one OK button: refused requests.
    virtual void ErrorBox(const QString& text) = 0;
    // No icon, the application title as caption, one OK button, centred on
    // the screen: problems met during a run and plain notices.
    virtual void PlainMessageBox(const QString& text) = 0;
    // Error icon, the application title as caption: an error that escaped a
    // handler. The text is shown as given (the caller adds the full stop).
    virtual void ApplicationErrorBox(const QString& text) = 0;
    // Question icon, the application title as caption, two buttons: accept
    // (with the caption given) and Cancel, Cancel the default and Esc's.
    // True only when the user chose accept.
    virtual bool QuestionBox(const QString& text, const QString& accept) = 0;
    // The folder picker with the given title; nothing when the user cancels.
    virtual std::optional<QString> PickFolder(const QString& title) = 0;
    // Shows one of the window's file dialogs (OpenDialog1 or SaveDialog1,
    // whose mode and options the window set once) as the request says; the
    // chosen file's full path with the system's separators, or nothing when
    // the user cancels. The proposed name opens selected, so that typing
    // replaces it; without one the name field opens empty.
    virtual std::optional<QString> ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request) = 0;
    // Hands an address, as written, to the desktop's default handler; false
    // when it could not be handed on. A handler that fails later is named in
    // a plain box through Desktop() once it has ended.
    virtual bool OpenUrl(const QString& url) = 0;
    virtual void SetClipboardText(const QString& text) = 0;
};

// The real dialogs, shown modal to the program's main window.
class QtDesktopServices : public DesktopServices {
public:
    void ErrorBox(const QString& text) override;
    void PlainMessageBox(const QString& text) override;
    void ApplicationErrorBox(const QString& text) override;
    bool QuestionBox(const QString& text, const QString& accept) override;
    std::optional<QString> PickFolder(const QString& title) override;
    std::optional<QString> ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request) override;
    bool OpenUrl(const QString& url) override;
    void SetClipboardText(const QString& text) override;
};

// The three kinds of message box, built but not shown. Each is wide enough
// for its caption to show whole beside the title bar's buttons.
enum class BoxKind { Error, Plain, ApplicationError };
std::unique_ptr<QMessageBox> MakeMessageBox(BoxKind kind, const QString& text, QWidget* owner);
// The question box, built but not shown.
std::unique_ptr<QMessageBox> MakeQuestionBox(const QString& text, const QString& accept, QWidget* owner);

// A dialog's popups (a completer's list of names) close with it, and none
// opens while it is hidden: otherwise a popup left on screen would take the
// window's next click and key. Installed once per dialog.
void KeepPopupsWithDialog(QWidget& dialog);

// The services in use: the real ones unless a test has put others in place.
DesktopServices& Desktop();
// Puts services in place (not owned; nullptr restores the real ones) and
// returns the ones that were in place before.
DesktopServices* SetDesktop(DesktopServices* services);

// The window that the dialogs are modal to (the main window once it exists).
void SetDialogOwner(QWidget* owner);

}  // namespace tarnwell
