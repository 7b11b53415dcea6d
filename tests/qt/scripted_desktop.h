#pragma once
// Test stand-ins for the desktop: every box, picker, opened address and
// clipboard write is recorded; the folder picker and the file dialogs give
// the answers a test queued (a cancel when none is left). Installed for its
// lifetime.

#include "app/qt/desktop_services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

namespace tarnwell::test {

class ScriptedDesktop : public DesktopServices {
public:
    ScriptedDesktop() { previous_ = SetDesktop(this); }
    ~ScriptedDesktop() override { SetDesktop(previous_); }
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    void ErrorBox(const QString& text) override { errorBoxes << text; events << "error: " + text; }
    void PlainMessageBox(const QString& text) override { messages << text; events << "message: " + text; }
    void ApplicationErrorBox(const QString& text) override
    {
        if (applicationErrorShown)
            applicationErrorShown();
        applicationErrors << text;
        events << "application error: " + text;
    }
    // Answers with the next of questionAnswers: true for the accept button,
    // false for Cancel (the default, also when none is left).
    bool QuestionBox(const QString& text, const QString& accept) override
    {
        questions << text;
        events << "question: " + text + " [" + accept + "/Cancel]";
        if (questionAnswers.empty())
            return false;
        const bool answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    std::optional<QString> PickFolder(const QString& title) override
    {
        pickerTitles << title;
        events << "picker";
        if (folderAnswers.empty())
            return std::nullopt;
        const bool chosen = folderAnswers.front().has_value();
        const QString folder = folderAnswers.front().value_or(QString());
        folderAnswers.pop_front();
        if (!chosen)
            return std::nullopt;
        return folder;
    }
    // Records which dialog (its object name) was asked what, and answers with
    // the next of fileAnswers: a full path, or nothing for a cancel.
    std::optional<QString> ExecFileDialog(QFileDialog& dialog, const FileDialogRequest& request) override;
    bool OpenUrl(const QString& url) override
    {
        openedUrls << url;
        return opensUrls;
    }
    void SetClipboardText(const QString& text) override { clipboard = text; }

    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> fileAnswers;
    std::deque<bool> questionAnswers;
    struct FileDialogUse {
        QString dialog;  // "OpenDialog1" or "SaveDialog1"
        FileDialogRequest request;
    };
    QList<FileDialogUse> fileDialogs;
    QStringList errorBoxes;
    QStringList messages;
    QStringList applicationErrors;
    QStringList questions;
    QStringList pickerTitles;
    QStringList events;  // every box, picker and file dialog in the order shown
    QStringList openedUrls;
    bool opensUrls = true;  // false: no address can be handed on
    QString clipboard;
    // Runs as an application error box is shown, to look at the window behind it.
    std::function<void()> applicationErrorShown;

private:
    DesktopServices* previous_ = nullptr;
};

// A fresh, empty configuration, data and home folder for one test: the
// settings file, the desktop folder, the icon and Qt's own settings
// (QtProject.conf) all land below it, and go with it.
class FreshUserFolders {
public:
    FreshUserFolders();
    ~FreshUserFolders();
    FreshUserFolders(const FreshUserFolders&) = delete;
    FreshUserFolders& operator=(const FreshUserFolders&) = delete;

    QString Path() const { return dir_.path(); }
    QString SettingsFile() const;
    // Writes the settings file with the given JSON text (a missing file when null).
    void WriteSettings(const QByteArray& json) const;
    QByteArray ReadSettings() const;

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_;
    QByteArray oldData_;
    QByteArray oldHome_;
};

}  // namespace tarnwell::test
