// The window's commands clicked through end to end, with scripted pickers and
// file dialogs: Pack and Unpack, choosing and listing what to patch, the
// patch, Cancel and errors in each phase, one operation at a time, drops.
// The patch's own rules are tested without a window (commands_tests); these
// tests show that the window wires them to its controls.

#include "app/qt/unit1.h"
#include "commands/pack_commands.h"
#include "commands/patch.h"
#include "commands/window_rules.h"
#include "engine/cancel.h"
#include "engine/entry_reader.h"
#include "engine/file_io.h"
#include "engine/pbo_check.h"
#include "engine/unpacker.h"
#include "tests/qt/scripted_desktop.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <set>

using namespace tarnwell;
using tarnwell::test::FreshUserFolders;
using tarnwell::test::ScriptedDesktop;
using tarnwell::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Converts a path built as std::string into the QString that the form and the scripted desktop
// compare against. fromStdString reads the bytes as UTF-8.
QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

// Reads a UTF-8 C string, such as the filter and answer constants used below, as a QString.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns size copies of one byte. For example, Block('k', 20000) gives twenty thousand 'k's,
// which is large enough to span several blocks as the entry contents.
std::string Block(char c, std::size_t size)
{
    return std::string(size, c);
}

// Entries of more than one 8 KiB block, so that every phase pumps events
// while it moves them.
const std::string kOldConfig = "old config" + Block('c', 20000);
// Every Window writes this as addons/tanks.pbo. Its three entries give a patch one entry to
// replace (config.cpp), one below a folder to replace (data\tank.paa) and one to keep untouched
// (keep.txt). Inside the archive a backslash separates folder and name.
const std::string kOldArchive = test::PboBuilder()
                                    .Entry("config.cpp", kOldConfig)
                                    .Entry("data\\tank.paa", Block('t', 20000))
                                    .Entry("keep.txt", Block('k', 20000))
                                    .End()
                                    .Bytes();

// Returns the names directly in one folder, without going deeper, as a sorted set. Comparisons
// therefore ignore the order the directory iterator yields. Tests use it to show that no backup or
// work folder was left beside an archive.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What an archive holds, unpacked from a copy of it.
std::string ContentsOf(const std::string& archive)
{
    // The unpack works on a copy in a scratch folder, so the archive under test and the folders
    // beside it are not touched. The copy unpacks into scratch/copy, its own path without .pbo,
    // and the scratch folder goes away on return.
    TempFolder scratch;
    fs::copy_file(archive, scratch / "copy.pbo");
    test::FakeDisplay display;
    // UnpackPbo reports its progress to a display. A FakeDisplay takes those reports here, so no
    // window is needed.
    UnpackPbo(scratch / "copy.pbo", display);
    return test::DescribeTree(scratch / "copy");
}

// A started window, shown and active, on a fresh configuration with scripted
// dialogs; below tmp an add-on folder with tanks.pbo and the add-on's own
// source folder "tanks" beside it, and a folder of new files elsewhere.
struct Window {
    // The order of steps matters. CancelFlag is cleared first, so a flag left set elsewhere cannot
    // stop the first run. desktop.events is cleared after FormCreate and show, so each test sees
    // only the events caused by its own clicks.
    Window()
    {
        CancelFlag = 0;
        form.FormCreate();
        form.show();
        form.activateWindow();
        desktop.events.clear();
        // The add-on folder holds tanks.pbo and, beside it, the folder tanks of the same base
        // name. An unpack beside the archive, or a patch working beside it, meets that folder.
        test::WriteFile(archive, kOldArchive);
        test::WriteFile(addons + "/tanks/config.cpp", "the author's unsaved work");
        test::WriteFile(source + "/config.cpp", "new config");
        test::WriteFile(source + "/data/tank.paa", "new tank");
        test::WriteFile(source + "/data/extra/added.sqf", "added");
        // Records the add-on's own folder before any test runs. ExpectArchiveUntouched and the
        // patch tests compare against it to show the folder was left alone.
        addonSourceBefore = test::DescribeTree(addons + "/tanks");
    }
    // Cleared again on the way out, because CancelFlag is one value shared by every test in the
    // process.
    ~Window() { CancelFlag = 0; }

    // Queues the folder as the picker's next answer, then clicks Button4 (Select folder). The
    // answer must be queued before the click, because the scripted picker is asked during it. A
    // folder that is not refused fills Edit1 and the list on the patch tab.
    void SelectFolder(const std::string& folder)
    {
        desktop.folderAnswers.push_back(Q(folder));
        form.Button4->click();
    }
    // The same for Button5 (Select pbo): the queued path becomes the answer of OpenDialog1.
    void SelectPbo(const std::string& file)
    {
        desktop.fileAnswers.push_back(Q(file));
        form.Button5->click();
    }
    // True only when Buttons 1, 2, 4, 5 and 6 (Pack, Unpack, Select folder, Select pbo and Patch)
    // can all be clicked. Tests use it to show that a run, refusal or error has left the window
    // ready for the next command.
    bool StartingButtonsEnabled() const
    {
        for (QPushButton* b : {form.Button1, form.Button2, form.Button4, form.Button5, form.Button6})
            if (!b->isEnabled())
                return false;
        return true;
    }
    // The archive as it was, no backup, no work folder, the add-on's own
    // folder as it was.
    void ExpectArchiveUntouched(const std::string& bytes = kOldArchive) const
    {
        QCOMPARE(test::ReadFile(archive), bytes);
        // Exactly these two names. A tanks.pbo.bak backup or a work folder left by a patch would
        // show up here as a third name.
        QCOMPARE(NamesIn(addons), (std::set<std::string>{"tanks", "tanks.pbo"}));
        QCOMPARE(test::DescribeTree(addons + "/tanks"), addonSourceBefore);
    }

    // Members are built in declaration order before the constructor's body runs. The configuration
    // and the scripted desktop therefore exist before the form is created, and the form's
    // FormCreate runs in the body once all paths below are set.
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
    TempFolder tmp;
    // These paths are initialised from tmp, so they must stay declared after it. For example,
    // archive is tmp/addons/tanks.pbo.
    std::string addons = tmp / "addons";
    std::string archive = tmp / "addons/tanks.pbo";
    // A folder whose name contains a space. It holds config.cpp and data/tank.paa, which match
    // entries of kOldArchive, and data/extra/added.sqf, which matches none. A patch from it
    // therefore replaces two entries and adds one.
    std::string source = tmp / "new files";
    std::string addonSourceBefore;
};

// Acts once when a status line is shown with a text that begins with lead, or
// takes such a text while it is shown (the label is resized to it).
// A queued action waits in the event queue as a user's click would, and the
// display's next event pump, made due at once, delivers it; an immediate
// action runs there and then.
class OnStatusShown : public QObject {
public:
    enum class Mode { Queued, Immediate };
    // The watcher becomes the label's event filter at once, so it must be built before the click
    // that starts the run. Qt drops the filter when the watcher is destroyed, which here happens
    // before the Window's form goes.
    OnStatusShown(QLabel* status, const QString& lead, std::function<void()> action, Mode mode = Mode::Queued)
        : status_(status), lead_(lead), action_(std::move(action)), mode_(mode)
    {
        status_->installEventFilter(this);
    }
    // Tests check this after the run, to be sure the action ran at all. Without that check, a
    // phase that never showed its text would pass silently.
    bool fired() const { return fired_; }

protected:
    // ShowToParent catches a hidden label being shown. A Resize while the label is visible catches
    // a label that was already shown and took a new text, since the label is resized to each text.
    // For example, StatusString2 changing from Preparing... to a text beginning "Packing " matches
    // the lead "Packing " on that resize.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool shown = event->type() == QEvent::ShowToParent ||
                           (event->type() == QEvent::Resize && status_->isVisible());
        // fired_ lets the action run at most once, even though the label keeps being resized with
        // every new text during the run. Events for any other object the filter might see are
        // ignored.
        if (watched == status_ && shown && !fired_ && status_->text().startsWith(lead_)) {
            fired_ = true;
            if (mode_ == Mode::Immediate) {
                // The action runs inside the label's event handling, while the command is still on
                // the stack. Tests use this to read button states, close the window or change
                // files in the middle of a run.
                action_();
            } else {
                // The action is posted to the event queue. The 15 ms sleep makes the display's
                // next pump, which comes at most every 10 ms, due at once. The action therefore
                // lands in the phase whose text matched, not in a later one.
                QTimer::singleShot(0, this, action_);
                QThread::msleep(15);  // the display pumps at most every 10 ms
            }
        }
        // Returning false lets the label handle every event as usual; the watcher only observes.
        return false;
    }

private:
    QLabel* status_;
    QString lead_;
    std::function<void()> action_;
    Mode mode_;
    bool fired_ = false;
};

}  // namespace

// Each test builds its own Window with its own temporary folder, form and scripted desktop. The
// only state the tests share is CancelFlag, which Window clears on the way in and out.
class WindowCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void dialogsAreSetUpOnce();
    void realSaveDialogStartsWhereAskedAndAddsTheSuffix();
    void realDialogsOpenWithTheNameSelectedOrEmpty();
    void realDialogsTakeTheirPopupsWithThem_data();
    void realDialogsTakeTheirPopupsWithThem();
    void packThenUnpack_data();
    void packThenUnpack();
    void cancelledChoicesDoNothing();
    void openDialogOpensWhereTheLastFileWasChosen();
    void rootFolderRefusals_data();
    void rootFolderRefusals();
    void packErrorEnablesTheButtonsAgain();
    void unpackAsksBeforeReplacingAFolder_data();
    void unpackAsksBeforeReplacingAFolder();
    void questionBoxOffersReplaceAndDefaultsToCancel();
    void failedRunsHideTheirStatusLine_data();
    void failedRunsHideTheirStatusLine();
    void closingDuringARunCancelsIt_data();
    void closingDuringARunCancelsIt();
    void packHonoursTheFoldersPropertyFiles();

    void listingFillsListAndLabels();
    void listingIsAnOperation();
    void patchReplacesAndAddsFiles_data();
    void patchReplacesAndAddsFiles();
    void patchRefusals_data();
    void patchRefusals();
    void archiveWithoutEntriesOrWithDuplicates_data();
    void archiveWithoutEntriesOrWithDuplicates();
    void cancelDuringEachPhase_data();
    void cancelDuringEachPhase();
    void errorInEachPhase_data();
    void errorInEachPhase();
    void secondOperationRefusedWhileOneRuns();
    void newChoiceHidesTheLastResult();

    void drops_data();
    void drops();
    void dropEventRunsTheCommandAfterTheDrop();
};

// Checks the modes FormCreate sets on the two file dialogs. OpenDialog1 takes only an existing
// file. SaveDialog1 takes any name and appends pbo when none is typed. Both start with overwrite
// confirmation off.
void WindowCommandsTest::dialogsAreSetUpOnce()
{
    Window w;
    QCOMPARE(w.form.OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(w.form.SaveDialog1->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(w.form.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(w.form.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(w.form.SaveDialog1->defaultSuffix(), QStringLiteral("pbo"));
    QVERIFY(w.form.acceptDrops());
    QVERIFY(!w.form.Edit1->acceptDrops());  // a drop on a field reaches the window
    QVERIFY(!w.form.Edit2->acceptDrops());
}

void WindowCommandsTest::realSaveDialogStartsWhereAskedAndAddsTheSuffix()
{
    // The real dialogs, answered by typing into them as a user would.
    Window w;
    // Shows the real dialogs by calling QtDesktopServices directly, not through the form's
    // scripted desktop.
    QtDesktopServices real;
    const QString folder = Q(w.tmp / "mods");
    fs::create_directories(w.tmp / "mods");
    QString proposed;
    QString startedIn;
    QFileDialog* save = w.form.SaveDialog1;
    // The timer fires inside the dialog's modal loop, after it is shown. It reads where the dialog
    // started and what name it proposed, then types a bare name and accepts. fileNameEdit is the
    // name field of Qt's own dialog. Where no such field exists the dialog is rejected, so the
    // test cannot hang and the comparisons below fail instead.
    QTimer::singleShot(0, save, [&] {
        startedIn = save->directory().absolutePath();
        auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            save->reject();
            return;
        }
        proposed = name->text();
        name->setText(QStringLiteral("mytanks"));
        static_cast<QDialog*>(save)->accept();  // as the dialog's own button does
    });
    // The request carries the start folder, the proposed name, the filter and, last, whether to
    // confirm overwriting an existing file; here that is true.
    const std::optional<QString> chosen =
        real.ExecFileDialog(*save, {folder, QStringLiteral("tanks.pbo"), Text(kPboFilter), true});
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));  // the platform's question is on
    QCOMPARE(startedIn, folder);
    QCOMPARE(proposed, QStringLiteral("tanks.pbo"));
    // mytanks was typed without a suffix. The dialog's default suffix turns it into mytanks.pbo in
    // the start folder.
    QCOMPARE(chosen, std::optional<QString>(folder + "/mytanks.pbo"));
    QCOMPARE(save->nameFilters(), QStringList{"PBO files (*.pbo)"});

    // The same dialog asked again without confirmation turns DontConfirmOverwrite back on. So the
    // setting of one request does not carry into the next.
    QTimer::singleShot(0, save, [save] { save->reject(); });
    real.ExecFileDialog(*save, {folder, QStringLiteral("tanks.pbo"), Text(kPboFilter), false});
    QVERIFY(save->testOption(QFileDialog::DontConfirmOverwrite));

    // A cancelled dialog gives nothing.
    QFileDialog* open = w.form.OpenDialog1;
    QTimer::singleShot(0, open, [open] { open->reject(); });
    // Rejected at once: the result is nullopt, not an empty string.
    QCOMPARE(real.ExecFileDialog(*open, {folder, QString(), Text(kPboFilter)}), std::nullopt);
}

// The name field of a file dialog, as a user types into it.
QLineEdit* NameField(QFileDialog* dialog)
{
    // Returns null when the dialog has no child of that name, as with a dialog that is not Qt's
    // own.
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void WindowCommandsTest::realDialogsOpenWithTheNameSelectedOrEmpty()
{
    // A path typed into "Select pbo" last time is not there to be typed after.
    Window w;
    QtDesktopServices real;
    QFileDialog* open = w.form.OpenDialog1;
    // First use: a full path typed into the field and accepted becomes the chosen file.
    QTimer::singleShot(0, open, [&] {
        NameField(open)->setText(Q(w.archive));
        static_cast<QDialog*>(open)->accept();
    });
    QCOMPARE(real.ExecFileDialog(*open, {QString(), QString(), Text(kPboFilter)}), std::optional<QString>(Q(w.archive)));
    QString shownName = QStringLiteral("not looked at");
    // Second use of the same dialog object, now started in the addons folder. The field must come
    // up empty, not holding the path typed the time before.
    QTimer::singleShot(0, open, [&] {
        shownName = NameField(open)->text();
        open->reject();
    });
    real.ExecFileDialog(*open, {Q(w.addons), QString(), Text(kPboFilter)});
    QCOMPARE(shownName, QString());

    // The proposed name opens selected: what the user types replaces it.
    QFileDialog* save = w.form.SaveDialog1;
    QString selected;
    // The save dialog's proposed name comes up fully selected, so the first key typed replaces all
    // of it.
    QTimer::singleShot(0, save, [&] {
        selected = NameField(save)->selectedText();
        save->reject();
    });
    real.ExecFileDialog(*save, {Q(w.addons), QStringLiteral("tanks.pbo"), Text(kPboFilter)});
    QCOMPARE(selected, QStringLiteral("tanks.pbo"));
}

void WindowCommandsTest::realDialogsTakeTheirPopupsWithThem_data()
{
    QTest::addColumn<bool>("saveDialog");
    // The four rows cross the two dialogs with the two moments at which the completer list can be
    // open.
    QTest::addColumn<bool>("listOpenAtTheClose");  // else it opens again once the dialog has closed
    QTest::newRow("open dialog, list open at the close") << false << true;
    QTest::newRow("open dialog, list opens after the close") << false << false;
    QTest::newRow("save dialog, list open at the close") << true << true;
    QTest::newRow("save dialog, list opens after the close") << true << false;
}

void WindowCommandsTest::realDialogsTakeTheirPopupsWithThem()
{
    // A path typed into the name field makes its completer show a list of
    // names: a window of its own. The list must go with the dialog, also
    // when the completer opens it again once the folder has been read (after
    // an Enter that closed the dialog); left on screen over the main window,
    // it would take the next click or key.
    QFETCH(bool, saveDialog);
    QFETCH(bool, listOpenAtTheClose);
    Window w;
    // Writes thirty files, tanks0.pbo to tanks29.pbo. Typing the prefix tanks1 then matches eleven
    // names (tanks1.pbo and tanks10.pbo to tanks19.pbo), so the completer has a list to show.
    for (int i = 0; i < 30; ++i)
        test::WriteFile(w.addons + "/tanks" + std::to_string(i) + ".pbo", "x");
    QtDesktopServices real;
    QFileDialog* dialog = saveDialog ? w.form.SaveDialog1 : w.form.OpenDialog1;
    QCompleter* completer = nullptr;
    bool listShown = false;
    // Runs inside the dialog's modal loop. It types the prefix key by key, waits up to 5 seconds
    // for the list, and optionally hides the list. It then ends the dialog as accepted by setting
    // the result and hiding it, the way Enter closes it.
    QTimer::singleShot(0, dialog, [&] {
        QLineEdit* name = NameField(dialog);
        completer = name->completer();
        QTest::keyClicks(name, Q(w.addons + "/tanks1"));
        listShown = QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 5000);
        if (!listOpenAtTheClose)
            completer->popup()->hide();  // as Enter does, before the field takes it
        name->setText(Q(w.addons + "/tanks1.pbo"));
        dialog->setResult(QDialog::Accepted);
        dialog->hide();
    });
    real.ExecFileDialog(*dialog, {Q(w.addons), QString(), Text(kPboFilter), false});
    QVERIFY(listShown);
    QVERIFY(!dialog->isVisible());
    // For the rows where the list opens after the close, the completer is made to open its list
    // again after the dialog has already gone.
    if (!listOpenAtTheClose)
        completer->complete();  // what the completer does once the folder's names are in
    // After this pause the completer's list must be hidden and no popup may remain active over the
    // window.
    QTest::qWait(100);
    QVERIFY(!completer->popup()->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    // And the window's next click reaches its button.
    w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
    CancelFlag = 0;
    QTest::mouseClick(w.form.Button3, Qt::LeftButton);
    QCOMPARE(CancelFlag.load(), 1);
}

void WindowCommandsTest::packThenUnpack_data()
{
    // offerAddons writes settings naming an add-ons folder and checks CheckBox2, so the save
    // dialog opens there instead of beside the packed folder.
    QTest::addColumn<bool>("offerAddons");
    QTest::addColumn<QString>("typedName");  // in the save dialog's folder
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<bool>("backups");
    QTest::newRow("beside the folder") << false << "tanks.pbo" << "tanks.pbo" << true;
    QTest::newRow("in the addons folder") << true << "tanks.pbo" << "tanks.pbo" << true;
    QTest::newRow("typed without .pbo") << false << "mytanks" << "mytanks.pbo" << true;
    // A suffix other than pbo is kept and .pbo is appended, so typing tanks.v2 yields
    // tanks.v2.pbo.
    QTest::newRow("typed with another extension") << false << "tanks.v2" << "tanks.v2.pbo" << true;
    QTest::newRow("no backups") << true << "tanks.pbo" << "tanks.pbo" << false;
}

void WindowCommandsTest::packThenUnpack()
{
    QFETCH(bool, offerAddons);
    QFETCH(QString, typedName);
    QFETCH(QString, archiveName);
    QFETCH(bool, backups);
    Window w;
    const std::string mods = w.tmp / "mods";
    const std::string folder = mods + "/tanks";
    test::WriteFile(folder + "/config.cpp", "config");
    // Two files to pack. The 6 bytes of config plus 30,000 of data make the 30,006 bytes counted
    // in the progress comment below.
    test::WriteFile(folder + "/data/tank.paa", Block('p', 30000));
    const std::string storeIn = w.tmp / "game/Addons";
    fs::create_directories(storeIn);
    if (offerAddons) {
        // The settings name storeIn as the add-ons folder. With CheckBox2 checked, Pack then
        // proposes that folder in its save dialog.
        w.folders.WriteSettings(QByteArray(R"({"BLEND":0,"BLENDVALUE":255,"COPYTOADDONS":1,"BACKUPS":1,)"
                                           R"("ADDONSFOLDER":")") +
                                QByteArray::fromStdString(storeIn) + "\"}");
        w.form.CheckBox2->setChecked(true);
    }
    // CheckBox3 is the backups option. It decides whether the older archive survives as .bak, and
    // whether the save dialog asks before replacing it.
    w.form.CheckBox3->setChecked(backups);
    const std::string dialogFolder = offerAddons ? storeIn : mods;
    const std::string archive = (offerAddons ? storeIn : mods) + "/" + archiveName.toStdString();
    // An older archive already stands at the target name, so the pack has something to back up or
    // replace.
    test::WriteFile(archive, "an older archive");
    w.desktop.events.clear();

    w.desktop.folderAnswers.push_back(Q(folder));
    w.desktop.fileAnswers.push_back(Q(dialogFolder) + "/" + typedName);
    bool disabledWhileRunning = false;
    // Immediate mode reads the buttons while Preparing... is shown, in the middle of the run.
    // Afterwards StartingButtonsEnabled must be true again.
    OnStatusShown watch(w.form.StatusString1, "Preparing...",
                        [&] { disabledWhileRunning = !w.form.Button1->isEnabled() && !w.form.Button2->isEnabled(); },
                        OnStatusShown::Mode::Immediate);
    w.form.Button1->click();

    // Exactly two prompts: the folder picker, then the save dialog. The existing archive brings no
    // extra box, being handled by the backup or by the dialog's own confirmation.
    QCOMPARE(w.desktop.events, (QStringList{"picker", "SaveDialog1"}));
    const FileDialogRequest& asked = w.desktop.fileDialogs.front().request;
    QCOMPARE(asked.folder, Q(dialogFolder));
    // The proposed name is the picked folder's name plus .pbo, whatever name the user then types.
    QCOMPARE(asked.name, QStringLiteral("tanks.pbo"));
    QCOMPARE(asked.filter, QStringLiteral("PBO files (*.pbo)"));
    QCOMPARE(asked.confirmOverwrite, !backups);  // without a backup the dialog asks before it replaces
    QVERIFY(disabledWhileRunning);
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 2"));
    QVERIFY(!w.form.ResultString1->isHidden());
    // 30,006 bytes: the last block leaves a total that is no multiple of 5,
    // and the bar stands full all the same.
    QCOMPARE(w.form.ProgressBar1->value(), w.form.ProgressBar1->maximum());
    QCOMPARE(test::Exists(archive + ".bak"), backups);
    if (backups)
        QCOMPARE(test::ReadFile(archive + ".bak"), std::string("an older archive"));

    // Unpack the new archive beside itself; beside the packed folder that is
    // the packed folder itself, which is replaced when the user says so.
    w.desktop.events.clear();
    w.desktop.fileAnswers.push_back(Q(archive));
    w.desktop.questionAnswers.push_back(true);
    w.form.Button2->click();
    // The unpack target is the archive's path minus its four-character suffix. mods/tanks.pbo
    // gives mods/tanks, the packed folder itself, so one question is asked and answered Replace.
    // mods/mytanks.pbo gives mods/mytanks, which does not exist, so no question is asked.
    const std::string output = archive.substr(0, archive.size() - 4);
    QCOMPARE(w.desktop.questions.size(), output == folder ? 1 : 0);
    QCOMPARE(w.desktop.fileDialogs.back().dialog, QStringLiteral("OpenDialog1"));
    QCOMPARE(w.desktop.fileDialogs.back().request.filter, QStringLiteral("PBO files (*.pbo)"));
    QVERIFY(w.form.ResultString1->text().startsWith("Unpacked files: 2"));
    QCOMPARE(w.form.ProgressBar1->value(), w.form.ProgressBar1->maximum());
    QVERIFY(w.StartingButtonsEnabled());
    // Round trip: the unpacked tree equals the folder that was packed, file for file and byte for
    // byte.
    QCOMPARE(test::DescribeTree(output), test::DescribeTree(folder));
    QVERIFY(w.desktop.errorBoxes.isEmpty());
    QVERIFY(w.desktop.applicationErrors.isEmpty());
}

void WindowCommandsTest::cancelledChoicesDoNothing()
{
    Window w;
    const std::string folder = w.tmp / "mods/tanks";
    test::WriteFile(folder + "/a.txt", "a");

    w.form.Button1->click();  // picker cancelled: no save dialog
    QCOMPARE(w.desktop.events, QStringList{"picker"});
    w.desktop.folderAnswers.push_back(Q(folder));
    w.form.Button1->click();  // save dialog cancelled
    w.form.Button2->click();  // open dialog cancelled
    w.form.Button4->click();  // picker cancelled
    w.form.Button5->click();  // open dialog cancelled
    // Each click opens its prompt once. With no answer queued, the scripted prompt cancels, so
    // each command stops there without running.
    QCOMPARE(w.desktop.events, (QStringList{"picker", "picker", "SaveDialog1", "OpenDialog1", "picker",
                                            "OpenDialog1"}));
    // Only the packed folder is left in mods. The cancelled save dialog left no archive beside it.
    QCOMPARE(NamesIn(w.tmp / "mods"), std::set<std::string>{"tanks"});
    QVERIFY(w.form.ResultString1->isHidden());
    QVERIFY(w.form.Edit1->text().isEmpty());
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(w.form.Label14->isHidden());
    QVERIFY(w.StartingButtonsEnabled());
}

void WindowCommandsTest::openDialogOpensWhereTheLastFileWasChosen()
{
    Window w;
    const std::string other = w.tmp / "other/b.pbo";
    test::WriteFile(other, test::PboBuilder().Entry("b.txt", "b").End().Bytes());
    w.form.Button2->click();  // cancelled: nothing to remember
    w.SelectPbo(w.archive);   // "Select pbo"
    w.desktop.fileAnswers.push_back(Q(other));
    w.form.Button2->click();  // Unpack opens where "Select pbo" chose
    w.form.Button5->click();  // and "Select pbo" where Unpack chose; cancelled
    // Four uses, all of OpenDialog1: the cancelled Unpack, Select pbo, Unpack, then Select pbo
    // again.
    QCOMPARE(w.desktop.fileDialogs.size(), 4);
    const QStringList folders = {w.desktop.fileDialogs[0].request.folder, w.desktop.fileDialogs[1].request.folder,
                                 w.desktop.fileDialogs[2].request.folder, w.desktop.fileDialogs[3].request.folder};
    // The first two uses open with no folder, since nothing had been chosen yet. The third opens
    // in addons, where Select pbo chose tanks.pbo. The fourth opens in other, where Unpack chose
    // b.pbo. One remembered folder serves both commands, and every use proposes no name.
    QCOMPARE(folders, (QStringList{QString(), QString(), Q(w.addons), Q(w.tmp / "other")}));
    for (const auto& use : w.desktop.fileDialogs) {
        QCOMPARE(use.dialog, QStringLiteral("OpenDialog1"));
        QVERIFY(use.request.name.isEmpty());
    }
    QCOMPARE(w.form.Edit2->text(), Q(w.archive));  // the cancelled choice kept the former one
}

void WindowCommandsTest::rootFolderRefusals_data()
{
    // The button column holds the number in the button's name: 1 is Pack, 4 is Select folder.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Pack") << 1 << "You can't pack root directory!";
    QTest::newRow("Select folder") << 4 << "You can't select root directory!";
}

void WindowCommandsTest::rootFolderRefusals()
{
    QFETCH(int, button);
    QFETCH(QString, refusal);
    Window w;
    w.SelectFolder(w.source);  // an earlier choice, which stays
    w.desktop.events.clear();
    // The root is given as the picker's answer. Pack and Select folder each refuse it with their
    // own text.
    w.desktop.folderAnswers.push_back(QStringLiteral("/"));
    (button == 1 ? w.form.Button1 : w.form.Button4)->click();
    // The refusal is an error box shown right after the picker. The earlier folder, its three
    // listed files and the count label all stay as they were.
    QCOMPARE(w.desktop.events, (QStringList{"picker", "error: " + refusal}));
    QCOMPARE(w.form.Edit1->text(), Q(w.source));
    QCOMPARE(w.form.ListBox1->count(), 3);
    QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 3"));
    QVERIFY(w.StartingButtonsEnabled());
}

void WindowCommandsTest::packErrorEnablesTheButtonsAgain()
{
    // An archive cut inside its header ends the unpack with an error.
    Window w;
    const std::string cut = w.tmp / "cut.pbo";
    // Only the first 15 bytes of a valid archive. The application error names the file and ends
    // with a period.
    test::WriteFile(cut, kOldArchive.substr(0, 15));
    w.desktop.fileAnswers.push_back(Q(cut));
    w.form.Button2->click();
    QCOMPARE(w.desktop.applicationErrors, QStringList{"Not a PBO archive, or damaged: " + Q(cut) + "."});
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.form.StatusString1->isHidden());  // no "Initialization..." left standing
    QVERIFY(w.form.ResultString1->isHidden());
}

void WindowCommandsTest::unpackAsksBeforeReplacingAFolder_data()
{
    // The before column names what stands at addons/tanks when Unpack runs.
    QTest::addColumn<QString>("before");  // what stands at addons/tanks
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("dropped");  // dropped on the tab instead of chosen after Unpack
    QTest::newRow("the author's folder, Cancel") << "folder" << true << false << false;
    QTest::newRow("the author's folder, Replace") << "folder" << true << true << false;
    QTest::newRow("the author's folder dropped on, Cancel") << "folder" << true << false << true;
    QTest::newRow("only a hidden file, Cancel") << "hidden" << true << false << false;
    QTest::newRow("a file of that name, Cancel") << "file" << true << false << false;
    QTest::newRow("a link to a folder, Cancel") << "link" << true << false << false;
    // Empty behind the link, yet the link is the user's: asked all the same.
    QTest::newRow("a link to an empty folder, Cancel") << "link to empty" << true << false << false;
    QTest::newRow("an empty folder") << "empty" << false << false << false;
    QTest::newRow("nothing") << "nothing" << false << false << true;
}

void WindowCommandsTest::unpackAsksBeforeReplacingAFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, asked);
    QFETCH(bool, replace);
    QFETCH(bool, dropped);
    Window w;
    const std::string output = w.addons + "/tanks";
    // The output path is cleared first, then filled as the row says: a populated folder, a folder
    // holding only a dotfile, a plain file, a link to a populated folder, a link to an empty
    // folder, or an empty folder. Nothing is created for "nothing".
    fs::remove_all(output);
    test::WriteFile(w.tmp / "elsewhere/notes.txt", "notes");
    if (before == "folder")
        test::WriteFile(output + "/config.cpp", "the author's unsaved work");
    else if (before == "hidden")
        test::WriteFile(output + "/.notes", "notes");
    else if (before == "file")
        test::WriteFile(output, "a file");
    else if (before == "link")
        fs::create_directory_symlink(w.tmp / "elsewhere", output);
    else if (before == "link to empty") {
        fs::create_directories(w.tmp / "empty place");
        fs::create_directory_symlink(w.tmp / "empty place", output);
    }
    else if (before == "empty")
        fs::create_directories(output);
    // Records the link target, elsewhere, before the run. The check at the end shows that neither
    // Cancel nor Replace reached through a link.
    const std::string elsewhere = test::DescribeTree(w.tmp / "elsewhere");
    const bool wasFile = before == "file";
    // Records what stood at the output before the run, read as a file's bytes or as a tree. It is
    // only read where a question is asked, and compared when the answer is Cancel.
    const std::string standing = !asked ? std::string() : wasFile ? test::ReadFile(output) : test::DescribeTree(output);

    // The answer is queued whether or not a question comes; rows without a question leave it
    // unused.
    w.desktop.questionAnswers.push_back(replace);
    if (dropped) {
        // A drop of the archive on the Pack/Unpack tab unpacks it with no open dialog. Dropped
        // rows therefore leave OpenDialog1 out of the expected events.
        w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
        w.form.DropLocalPaths({Q(w.archive)});
    } else {
        w.desktop.fileAnswers.push_back(Q(w.archive));
        w.form.Button2->click();
    }

    // The question text comes from the same function the window uses, so whole strings are
    // compared below. It must at least name the output folder.
    const QString question = Q(ReplaceFolderQuestion(output, w.archive));
    QVERIFY(question.contains(Q(output)));
    QStringList expected;
    if (!dropped)
        expected << "OpenDialog1";
    if (asked)
        expected << "question: " + question + " [Replace/Cancel]";
    QCOMPARE(w.desktop.events, expected);
    QVERIFY(w.StartingButtonsEnabled());
    if (asked && !replace) {  // nothing changed, nothing run
        QCOMPARE(wasFile ? test::ReadFile(output) : test::DescribeTree(output), standing);
        QCOMPARE(fs::is_symlink(output), before.startsWith("link"));
        QVERIFY(w.form.ResultString1->isHidden());
        QCOMPARE(test::ReadFile(w.archive), kOldArchive);
    } else {
        // Otherwise the unpack ran and wrote all three entries. Anything that stood there before,
        // such as the dotfile, is gone.
        QVERIFY(w.form.ResultString1->text().startsWith("Unpacked files: 3"));
        QCOMPARE(test::ReadFile(output + "/keep.txt"), Block('k', 20000));
        QVERIFY(!test::Exists(output + "/.notes"));
    }
    QCOMPARE(test::DescribeTree(w.tmp / "elsewhere"), elsewhere);  // a link's target is never touched
}

void WindowCommandsTest::questionBoxOffersReplaceAndDefaultsToCancel()
{
    // The real box: Replace and Cancel, Enter and Esc both choose Cancel.
    Window w;
    // The box is built without being shown, so its buttons, default, escape button, icon and title
    // can be read directly.
    const std::unique_ptr<QMessageBox> box =
        MakeQuestionBox(QStringLiteral("The folder ..."), Text(kReplaceAnswer), &w.form);
    QStringList captions;
    for (QAbstractButton* button : box->buttons())
        captions << button->text().remove('&');
    captions.sort();
    QCOMPARE(captions, (QStringList{"Cancel", "Replace"}));
    QCOMPARE(box->defaultButton()->text().remove('&'), QStringLiteral("Cancel"));
    QCOMPARE(box->escapeButton()->text().remove('&'), QStringLiteral("Cancel"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->windowTitle(), QStringLiteral("Tarnwell"));

    QtDesktopServices real;
    // The form is given as owner for the real boxes. The timers below find each box as the
    // application's active modal widget.
    SetDialogOwner(&w.form);
    // Return picks the default button and Esc the escape button. Both are Cancel, so QuestionBox
    // returns false both times.
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTimer::singleShot(0, &w.form, [key] {
            if (QWidget* shown = QApplication::activeModalWidget())
                QTest::keyClick(shown, key);
        });
        QVERIFY(!real.QuestionBox(QStringLiteral("The folder ..."), Text(kReplaceAnswer)));
    }
    // Only a click on Replace makes QuestionBox return true.
    QTimer::singleShot(0, &w.form, [] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QAbstractButton* button : shown->buttons())
            if (button->text().remove('&') == "Replace")
                button->click();
    });
    QVERIFY(real.QuestionBox(QStringLiteral("The folder ..."), Text(kReplaceAnswer)));
}

void WindowCommandsTest::failedRunsHideTheirStatusLine_data()
{
    QTest::addColumn<QString>("run");
    // An empty error means the test checks only that exactly one report appeared, in either an
    // application error box or a plain message.
    QTest::addColumn<QString>("error");  // the application error box, "" none
    QTest::newRow("unpack of a file that is not an archive") << "not a pbo" << "";
    // in/mod.pbo is never written for this row. The error reads "File not found." and a newline,
    // followed by the path.
    QTest::newRow("unpack of a vanished archive") << "vanished" << "File not found.\n";
    QTest::newRow("unpack that stops at a folder it cannot create") << "stops early" << "";
    QTest::newRow("pack into a folder that cannot be written") << "pack" << "";
}

void WindowCommandsTest::failedRunsHideTheirStatusLine()
{
    // Neither "Initialization..." nor "Preparing..." stays after the error,
    // and no line reads like a run that went well.
    QFETCH(QString, run);
    QFETCH(QString, error);
    Window w;
    w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
    const std::string archive = w.tmp / "in/mod.pbo";
    // A file of 4000 'x' bytes, which is no archive.
    if (run == "not a pbo")
        test::WriteFile(archive, std::string(4000, 'x'));
    else if (run == "stops early")  // a file "a", then an entry below a folder "a"
        test::WriteFile(archive, test::PboBuilder().Entry("a", "file").Entry("a\\b.txt", "b").End().Bytes());
    if (run == "pack") {
        // A plain file named target stands where the pack's output folder should be, so the
        // archive cannot be created below it.
        test::WriteFile(w.tmp / "target", "a file where a folder should be");
        w.desktop.folderAnswers.push_back(Q(w.source));
        w.desktop.fileAnswers.push_back(Q(w.tmp / "target/new.pbo"));
        w.form.Button1->click();
    } else {
        w.desktop.fileAnswers.push_back(Q(archive));
        w.form.Button2->click();
    }
    // Exactly one report, counting application error boxes and plain messages together.
    QCOMPARE(w.desktop.applicationErrors.size() + w.desktop.messages.size(), 1);
    if (!error.isEmpty())
        QCOMPARE(w.desktop.applicationErrors, QStringList{error + Q(archive)});
    QVERIFY(w.form.StatusString1->isHidden());
    QVERIFY(w.form.ResultString1->isHidden());
    QVERIFY(w.StartingButtonsEnabled());
}

void WindowCommandsTest::closingDuringARunCancelsIt_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("pack") << "pack";
    QTest::newRow("unpack") << "unpack";
    QTest::newRow("patch") << "patch";
}

void WindowCommandsTest::closingDuringARunCancelsIt()
{
    // The close stops the run as Cancel does, saves the settings at once, and
    // the window closes when the run has ended.
    QFETCH(QString, operation);
    Window w;
    // Backups are turned off so that the settings saved at the close can be recognised: they then
    // contain "BACKUPS": 0.
    w.form.CheckBox3->setChecked(false);
    const std::string packed = w.tmp / "packed.pbo";
    test::WriteFile(packed, "an older archive");
    // The patch shows its phases on the patch tab's status line, and pack and unpack on the
    // Pack/Unpack tab's.
    QLabel* status = operation == "patch" ? w.form.StatusString2 : w.form.StatusString1;
    bool savedAtOnce = false;
    // The close comes from inside the run, at its first status text. The settings are read right
    // after close() returns, while the run is still on the stack, so they must already have been
    // written.
    OnStatusShown close(status, operation == "pack" ? "Preparing..." : "Initialization...", [&] {
        w.form.close();
        savedAtOnce = w.folders.ReadSettings().contains("\"BACKUPS\": 0");
    }, OnStatusShown::Mode::Immediate);
    if (operation == "pack") {
        w.desktop.folderAnswers.push_back(Q(w.source));
        w.desktop.fileAnswers.push_back(Q(packed));
        w.form.Button1->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Packing canceled"));
        // The cancelled pack leaves the older archive at the target byte for byte.
        QCOMPARE(test::ReadFile(packed), std::string("an older archive"));
    } else if (operation == "unpack") {
        // With no folder at the output, no question is asked. The cancelled unpack must not leave
        // one behind either.
        fs::remove_all(w.addons + "/tanks");
        w.desktop.fileAnswers.push_back(Q(w.archive));
        w.form.Button2->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Unpacking canceled"));
        QVERIFY(!test::Exists(w.addons + "/tanks"));
    } else {
        w.SelectFolder(w.source);
        w.SelectPbo(w.archive);
        w.form.Button6->click();
        QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Patching canceled"));
        w.ExpectArchiveUntouched();
    }
    QVERIFY(close.fired());
    QVERIFY(savedAtOnce);
    // QTRY_VERIFY polls while the event loop runs, because the window hides only once the run has
    // unwound.
    QTRY_VERIFY(!w.form.isVisible());
}

// The window's Pack reads the same property files as the command line: the
// prefix goes into the header, the file is not stored, and the prefix
// brings the SHA-1 trailer, so that the archive passes the check.
void WindowCommandsTest::packHonoursTheFoldersPropertyFiles()
{
    Window w;
    const std::string folder = w.tmp / "mods/tanks";
    test::WriteFile(folder + "/config.cpp", "config");
    // The prefix file holds x\tanks followed by a newline. The header's prefix property must read
    // x\tanks without that newline.
    test::WriteFile(folder + "/$PBOPREFIX$", "x\\tanks\n");
    const std::string archive = w.tmp / "mods/tanks.pbo";
    w.desktop.folderAnswers.push_back(Q(folder));
    w.desktop.fileAnswers.push_back(Q(archive));
    w.form.Button1->click();

    // Packed files: 1 counts only config.cpp.
    QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 1"));
    const PboHeader header = ReadArchiveHeader(archive);
    QCOMPARE(header.properties.size(), std::size_t{1});
    QCOMPARE(header.properties[0].key, std::string("prefix"));
    QCOMPARE(header.properties[0].value, std::string("x\\tanks"));
    QCOMPARE(header.entries.size(), std::size_t{1});
    QCOMPARE(header.entries[0].Name, std::string("config.cpp"));
    File file(archive, File::Mode::Read);
    BufferedReader reader(file, archive);
    // The trailer is read from the first byte after the data, at dataOffset plus dataSize.
    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize);
    QVERIFY(trailer.kind == PboTrailer::Kind::Sha1);
    QVERIFY(trailer.sha1Matches);
    // CheckPbo finds no problem in the finished archive, so the list of problems it returns is
    // empty.
    QVERIFY(CheckPbo(archive).empty());
}

void WindowCommandsTest::listingFillsListAndLabels()
{
    Window w;
    const std::string first = w.tmp / "first";
    test::WriteFile(first + "/b.txt", "12345");
    test::WriteFile(first + "/A/z.txt", "1");
    test::WriteFile(first + "/a.txt", "123");
    // The files are b.txt (5 bytes), A/z.txt (1 byte) and a.txt (3 bytes), plus an empty folder.
    // That makes three files and 9 bytes; the empty folder adds no line.
    fs::create_directories(first + "/empty");
    w.form.Edit2->setText(QStringLiteral("chosen before"));

    w.SelectFolder(first);
    // The picker is asked with exactly this one title.
    QCOMPARE(w.desktop.pickerTitles, QStringList{"Please specify a directory"});
    QCOMPARE(w.form.Edit1->text(), Q(first));
    QCOMPARE(w.form.PatchSourceFolder(), first);
    QStringList lines;
    for (int i = 0; i < w.form.ListBox1->count(); ++i)
        lines << w.form.ListBox1->item(i)->text();
    QCOMPARE(lines, (QStringList{"A/z.txt", "a.txt", "b.txt"}));  // walk order
    QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 3"));
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 9 b"));
    QVERIFY(!w.form.Label14->isHidden());
    QVERIFY(!w.form.Label15->isHidden());
    // The count label is resized to fit its text each time the text changes.
    QCOMPARE(w.form.Label14->size(), w.form.Label14->sizeHint());
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("chosen before"));  // the archive choice stays

    // Another folder replaces the list and restarts the counts; an empty one
    // shows its zeros.
    w.SelectFolder(first + "/A");
    QCOMPARE(w.form.ListBox1->count(), 1);
    QCOMPARE(w.form.ListBox1->item(0)->text(), QStringLiteral("z.txt"));
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 1 b"));
    // Listing an empty folder shows an empty list, zero counts, and the labels still visible.
    w.SelectFolder(first + "/empty");
    QCOMPARE(w.form.ListBox1->count(), 0);
    QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 0"));
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 0 b"));
    QVERIFY(!w.form.Label14->isHidden());
}

void WindowCommandsTest::listingIsAnOperation()
{
    Window w;
    // Fifty files make the listing run long enough to pump events.
    for (int i = 0; i < 50; ++i)
        test::WriteFile(w.tmp / ("many/f" + std::to_string(i)), "x");
    bool disabled = false;
    bool running = false;
    // Queued before the listing starts, this is delivered by the listing's own event pump. At that
    // moment Pack and all the patch tab's choosing and Patch buttons must be off, and
    // OperationRunning must be true.
    QTimer::singleShot(0, &w.form, [&] {
        disabled = !w.form.Button4->isEnabled() && !w.form.Button5->isEnabled() && !w.form.Button6->isEnabled() &&
                   !w.form.Button1->isEnabled();
        running = w.form.OperationRunning();
    });
    QThread::msleep(15);  // the listing's first pump delivers the timer
    w.SelectFolder(w.tmp / "many");
    QVERIFY(disabled);
    QVERIFY(running);
    QVERIFY(w.StartingButtonsEnabled());
    QCOMPARE(w.form.ListBox1->count(), 50);
}

void WindowCommandsTest::patchReplacesAndAddsFiles_data()
{
    QTest::addColumn<bool>("backups");
    QTest::newRow("with backups") << true;
    QTest::newRow("without backups") << false;
}

void WindowCommandsTest::patchReplacesAndAddsFiles()
{
    QFETCH(bool, backups);
    Window w;
    w.form.CheckBox3->setChecked(backups);
    w.SelectFolder(w.source);
    w.SelectPbo(w.archive);
    QCOMPARE(w.form.Edit2->text(), Q(w.archive));
    QCOMPARE(w.form.PatchTargetFile(), w.archive);
    bool disabledWhileRunning = false;
    // Read at the first text beginning "Packing ". The patch tab's choosing buttons and Patch must
    // be off, while its Cancel (Button8) stays on.
    OnStatusShown watch(w.form.StatusString2, "Packing ", [&] {
        disabledWhileRunning = !w.form.Button4->isEnabled() && !w.form.Button5->isEnabled() &&
                               !w.form.Button6->isEnabled() && w.form.Button8->isEnabled();
    }, OnStatusShown::Mode::Immediate);
    w.form.Button6->click();

    QVERIFY(watch.fired());
    QVERIFY(disabledWhileRunning);
    QVERIFY(w.StartingButtonsEnabled());
    QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Pbo successfully patched"));
    QVERIFY(!w.form.ResultString2->isHidden());
    QVERIFY(w.form.StatusString2->isHidden());
    QVERIFY(w.desktop.errorBoxes.isEmpty());
    QVERIFY(w.desktop.applicationErrors.isEmpty());

    // The expected archive holds the three new files, with config.cpp and data/tank.paa replacing
    // the old entries, plus keep.txt carried over from the old archive.
    TempFolder expected;
    test::WriteFile(expected / "config.cpp", "new config");
    test::WriteFile(expected / "data/tank.paa", "new tank");
    test::WriteFile(expected / "data/extra/added.sqf", "added");
    test::WriteFile(expected / "keep.txt", Block('k', 20000));
    // Both sides are compared as unpacked trees, so file names, folders and contents count while
    // the entry order in the archive does not.
    QCOMPARE(ContentsOf(w.archive), test::DescribeTree(expected.Path()));
    // No work folder is left, and the add-on's own folder of the archive's
    // name is untouched.
    std::set<std::string> names = {"tanks", "tanks.pbo"};
    // With backups on, the old archive is kept beside the patched one as tanks.pbo.bak, byte for
    // byte.
    if (backups)
        names.insert("tanks.pbo.bak");
    QCOMPARE(NamesIn(w.addons), names);
    QCOMPARE(test::DescribeTree(w.addons + "/tanks"), w.addonSourceBefore);
    if (backups)
        QCOMPARE(test::ReadFile(w.archive + ".bak"), kOldArchive);
}

void WindowCommandsTest::patchRefusals_data()
{
    // The folder column is a name below tmp, or empty when no folder is chosen.
    QTest::addColumn<QString>("folder");  // "" none chosen, else a name below tmp
    QTest::addColumn<bool>("archiveChosen");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing chosen") << "" << false << "Nothing to patch!";
    QTest::newRow("only an archive") << "" << true << "Nothing to patch!";
    // A folder with no files counts as nothing to patch, even when an archive is chosen.
    QTest::newRow("an empty folder") << "empty" << true << "Nothing to patch!";
    QTest::newRow("only a folder") << "new files" << false << "You must select file for patching!";
}

void WindowCommandsTest::patchRefusals()
{
    QFETCH(QString, folder);
    QFETCH(bool, archiveChosen);
    QFETCH(QString, refusal);
    Window w;
    fs::create_directories(w.tmp / "empty");
    if (!folder.isEmpty())
        w.SelectFolder(w.tmp / folder.toStdString());
    if (archiveChosen)
        w.SelectPbo(w.archive);
    w.desktop.events.clear();
    w.form.Button6->click();
    // The only event is the refusal box, and the archive and the folders beside it are untouched.
    QCOMPARE(w.desktop.events, QStringList{"error: " + refusal});
    QVERIFY(w.form.ResultString2->isHidden());
    QVERIFY(w.StartingButtonsEnabled());
    w.ExpectArchiveUntouched();
}

// An archive without entries takes the chosen files; entries of one name
// are merged, and a plain message box says how many once the run is over.
void WindowCommandsTest::archiveWithoutEntriesOrWithDuplicates_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("kept");  // a line of the archive's contents, "" for none
    // PboBuilder with no Entry calls gives a valid archive that holds no entries.
    QTest::newRow("without entries") << QByteArray::fromStdString(test::PboBuilder().End().Bytes()) << QStringList{}
                                     << "";
    // Three entries whose names differ only in case. The unpacked result must hold KEEP.txt with
    // the one-byte contents 3 (written as "KEEP.txt = 1:3"), and the message text counts 2.
    QTest::newRow("with duplicates")
        << QByteArray::fromStdString(
               test::PboBuilder().Entry("KEEP.txt", "1").Entry("keep.txt", "2").Entry("Keep.TXT", "3").End().Bytes())
        << QStringList{"message: " + Q(MergedDuplicatesText(2))} << "KEEP.txt = 1:3";
}

void WindowCommandsTest::archiveWithoutEntriesOrWithDuplicates()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, events);
    QFETCH(QString, kept);
    Window w;
    test::WriteFile(w.archive, archive.toStdString());
    w.SelectFolder(w.source);
    w.SelectPbo(w.archive);
    w.desktop.events.clear();
    w.form.Button6->click();
    // The empty archive brings no message. The duplicates bring one plain message, shown once the
    // run is over.
    QCOMPARE(w.desktop.events, events);
    QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Pbo successfully patched"));
    QVERIFY(w.StartingButtonsEnabled());
    const std::string contents = ContentsOf(w.archive);
    // Either way the added file is in the result: "5:added" gives its size, 5 bytes, then its
    // contents.
    QVERIFY2(contents.find("data/extra/added.sqf = 5:added") != std::string::npos, contents.c_str());
    if (!kept.isEmpty())
        QVERIFY2(contents.find(kept.toStdString()) != std::string::npos, contents.c_str());
}

void WindowCommandsTest::cancelDuringEachPhase_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("phase");  // the status line shown when Cancel is clicked
    QTest::addColumn<QString>("canceller");
    // Each of the three patch phases is tried with each of the three ways to cancel, nine rows in
    // all. Pack and unpack get two rows each.
    for (const char* phase : {"Initialization...", "Preparing...", "Packing "})
        for (const char* canceller : {"patch tab's Cancel", "Pack/Unpack tab's Cancel", "Esc"})
            QTest::addRow("patch, %s, %s", phase, canceller) << "patch" << phase << canceller;
    QTest::newRow("pack, Pack/Unpack tab's Cancel") << "pack" << "Preparing..." << "Pack/Unpack tab's Cancel";
    QTest::newRow("pack, Esc") << "pack" << "Preparing..." << "Esc";
    QTest::newRow("unpack, patch tab's Cancel") << "unpack" << "Initialization..." << "patch tab's Cancel";
    QTest::newRow("unpack, Esc") << "unpack" << "Initialization..." << "Esc";
}

void WindowCommandsTest::cancelDuringEachPhase()
{
    QFETCH(QString, operation);
    QFETCH(QString, phase);
    QFETCH(QString, canceller);
    Window w;
    // Esc is sent to the window, so the window must be the active one before the run starts.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    const bool patch = operation == "patch";
    // The run starts on its own tab. A Cancel on the other tab is reached by switching tabs in the
    // middle of the run.
    w.form.PageControl1->setCurrentWidget(patch ? w.form.TabSheet1 : w.form.TabSheet2);
    const auto cancel = [&] {
        if (canceller == "Esc") {
            QTest::keyClick(&w.form, Qt::Key_Escape);
            return;
        }
        // The user switches to the tab of the Cancel button and clicks it.
        const bool patchTab = canceller == "patch tab's Cancel";
        w.form.PageControl1->setCurrentWidget(patchTab ? w.form.TabSheet1 : w.form.TabSheet2);
        QTest::mouseClick(patchTab ? w.form.Button8 : w.form.Button3, Qt::LeftButton);
    };
    // Queued mode makes the cancel wait in the event queue like a click, landing in the phase
    // whose text matched.
    OnStatusShown watch(patch ? w.form.StatusString2 : w.form.StatusString1, phase, cancel);

    if (patch) {
        w.SelectFolder(w.source);
        w.SelectPbo(w.archive);
        w.form.Button6->click();
        QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Patching canceled"));
        QVERIFY(!w.form.ResultString2->isHidden());
        w.ExpectArchiveUntouched();
    } else if (operation == "pack") {
        w.desktop.folderAnswers.push_back(Q(w.source));
        w.desktop.fileAnswers.push_back(Q(w.tmp / "new.pbo"));
        w.form.Button1->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Packing canceled"));
        QVERIFY(!test::Exists(w.tmp / "new.pbo"));
    } else {
        w.desktop.fileAnswers.push_back(Q(w.archive));
        w.desktop.questionAnswers.push_back(true);  // the add-on's own folder would be replaced
        const std::string folderBefore = test::DescribeTree(w.addons + "/tanks");
        w.form.Button2->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Unpacking canceled"));
        // A cancelled unpack leaves the old folder exactly as it was.
        QCOMPARE(test::DescribeTree(w.addons + "/tanks"), folderBefore);
        QCOMPARE(test::ReadFile(w.archive), kOldArchive);
    }
    QVERIFY(watch.fired());
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.desktop.applicationErrors.isEmpty());
    QCOMPARE((patch ? w.form.ProgressBar2 : w.form.ProgressBar1)->value(), 0);  // no level of an unfinished run
}

void WindowCommandsTest::errorInEachPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("error");  // how the shown text begins
    QTest::newRow("header") << "header" << "Not a PBO archive, or damaged: ";
    // The data row's error names the last entry, keep.txt, and then the archive's path.
    QTest::newRow("data") << "data" << "Read beyond end of file for entry keep.txt in ";
    QTest::newRow("a chosen file grows") << "file" << "File changed while it was being packed: ";
    QTest::newRow("the archive changes") << "archive" << "Archive changed by another program during the patch";
}

void WindowCommandsTest::errorInEachPhase()
{
    QFETCH(QString, phase);
    QFETCH(QString, error);
    Window w;
    std::string archiveBytes = kOldArchive;
    if (phase == "header")
        archiveBytes = kOldArchive.substr(0, 15);  // cut inside the header
    else if (phase == "data")
        archiveBytes = kOldArchive.substr(0, kOldArchive.size() - 1);  // the last entry runs past the end
    test::WriteFile(w.archive, archiveBytes);
    // While the archive is written, a chosen file grows after the listing
    // has sized it, or another program writes to the archive.
    OnStatusShown change(w.form.StatusString2, phase == "file" || phase == "archive" ? "Packing " : "never", [&] {
        if (phase == "file")
            test::WriteFile(w.source + "/data/tank.paa", "new tank, and more");
        else
            test::WriteFile(w.archive, kOldArchive + "more");
    }, OnStatusShown::Mode::Immediate);
    w.SelectFolder(w.source);
    // The source is recorded after the listing. The file row changes data/tank.paa during the run,
    // so that row is left out of the check below.
    const std::string sourceBefore = test::DescribeTree(w.source);
    w.SelectPbo(w.archive);
    w.form.Button6->click();

    QCOMPARE(w.desktop.applicationErrors.size(), 1);
    QVERIFY2(w.desktop.applicationErrors.front().startsWith(error), qPrintable(w.desktop.applicationErrors.front()));
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.form.ResultString2->isHidden());
    QVERIFY(w.form.StatusString2->isHidden());
    QCOMPARE(w.form.ProgressBar2->value(), 0);
    // The archive row leaves the archive as the other program wrote it, the old bytes plus "more",
    // with no backup and no work folder.
    if (phase == "archive") {
        w.ExpectArchiveUntouched(kOldArchive + "more");
    } else {
        if (phase != "file")
            QCOMPARE(test::DescribeTree(w.source), sourceBefore);
        w.ExpectArchiveUntouched(archiveBytes);
    }
    QCOMPARE(change.fired(), phase == "file" || phase == "archive");
}

void WindowCommandsTest::secondOperationRefusedWhileOneRuns()
{
    Window w;
    const std::string other = w.tmp / "other";
    test::WriteFile(other + "/x.txt", "x");
    w.SelectFolder(w.source);
    w.SelectPbo(w.archive);
    w.desktop.events.clear();
    // Starts true, so the check below fails if the action never runs.
    bool dropAccepted = true;
    OnStatusShown tryOthers(w.form.StatusString2, "Packing ", [&] {
        // Disabled buttons take no click; a drop and a direct call are refused.
        for (QPushButton* b : {w.form.Button1, w.form.Button2, w.form.Button4, w.form.Button5, w.form.Button6})
            QTest::mouseClick(b, Qt::LeftButton);
        w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
        dropAccepted = w.form.AcceptsDrop({Q(other)});
        w.form.DropLocalPaths({Q(other)});
        // Calling the click handlers directly gets past disabled buttons, so these calls show the
        // handlers themselves refuse while an operation runs.
        w.form.Button4Click();
        w.form.Button1Click();
        w.form.PageControl1->setCurrentWidget(w.form.TabSheet1);
    });
    w.form.Button6->click();
    QVERIFY(tryOthers.fired());
    QVERIFY(!dropAccepted);
    QVERIFY(w.desktop.events.isEmpty());  // no picker, no dialog, no box
    QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Pbo successfully patched"));
    QCOMPARE(w.form.Edit1->text(), Q(w.source));
    // Neither the drop nor the Select folder call replaced the chosen folder or its three-file
    // list, and nothing was packed from other.
    QCOMPARE(w.form.ListBox1->count(), 3);
    QVERIFY(!test::Exists(other + ".pbo"));
}

void WindowCommandsTest::newChoiceHidesTheLastResult()
{
    Window w;
    w.SelectFolder(w.source);
    w.SelectPbo(w.archive);
    w.form.Button6->click();
    QVERIFY(!w.form.ResultString2->isHidden());
    w.SelectFolder(w.source);  // a new folder
    QVERIFY(w.form.ResultString2->isHidden());

    w.form.Button6->click();
    QVERIFY(!w.form.ResultString2->isHidden());
    w.SelectPbo(w.archive);  // a new archive
    QVERIFY(w.form.ResultString2->isHidden());

    // A cancelled or refused choice is no new choice.
    w.form.Button6->click();
    // Select folder and Select pbo with no queued answers, both cancelled, then Select folder
    // answered with the root, which is refused.
    w.form.Button4->click();
    w.form.Button5->click();
    w.desktop.folderAnswers.push_back(QStringLiteral("/"));
    w.form.Button4->click();
    QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Pbo successfully patched"));
    QVERIFY(!w.form.ResultString2->isHidden());
}

void WindowCommandsTest::drops_data()
{
    // The tab column is the page index: 0 is the patch tab, 1 the Pack/Unpack tab, 2 the settings
    // tab.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("dropped");  // names below tmp; "/" the root
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("events");
    const QStringList none;
    QTest::newRow("patch tab: a folder") << 0 << QStringList{"new files"} << true << none;
    QTest::newRow("patch tab: a pbo") << 0 << QStringList{"addons/tanks.pbo"} << true << none;
    QTest::newRow("patch tab: the root") << 0 << QStringList{"/"} << true
                                         << QStringList{"error: You can't select root directory!"};
    QTest::newRow("pack tab: a pbo") << 1 << QStringList{"addons/tanks.pbo"} << true
                                     << QStringList{"question"};  // over the add-on's own folder
    QTest::newRow("pack tab: a folder") << 1 << QStringList{"new files"} << true << QStringList{"SaveDialog1"};
    QTest::newRow("pack tab: the root") << 1 << QStringList{"/"} << true
                                        << QStringList{"error: You can't pack root directory!"};
    // The Pack/Unpack tab takes only a folder or a .pbo file.
    QTest::newRow("pack tab: another file") << 1 << QStringList{"new files/config.cpp"} << false << none;
    // The patch tab takes a single path, so a drop of two is refused.
    QTest::newRow("patch tab: two paths") << 0 << QStringList{"new files", "addons/tanks.pbo"} << false << none;
    // A .pbo that does not exist is refused at the drop.
    QTest::newRow("patch tab: a missing pbo") << 0 << QStringList{"gone.pbo"} << false << none;
    QTest::newRow("settings tab") << 2 << QStringList{"new files"} << false << none;
}

void WindowCommandsTest::drops()
{
    QFETCH(int, tab);
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, events);
    Window w;
    QStringList paths;
    for (const QString& name : dropped)
        paths << (name == "/" ? name : Q(w.tmp / name.toStdString()) + (name == "new files" ? "/" : ""));
    w.form.PageControl1->setCurrentIndex(tab);
    // The save dialog answer and the question answer are queued for every row; rows that never ask
    // leave them unused.
    w.desktop.fileAnswers.push_back(Q(w.tmp / "dropped.pbo"));  // for the save dialog
    w.desktop.questionAnswers.push_back(true);
    // AcceptsDrop must match the row's accepted column. The drop is then delivered whatever the
    // answer, so refused drops must be shown to change nothing.
    QCOMPARE(w.form.AcceptsDrop(paths), accepted);
    w.form.DropLocalPaths(paths);
    QStringList shown = w.desktop.events;
    // Question texts contain the folder's path, so they are cut to "question" before comparing.
    for (QString& event : shown)
        if (event.startsWith("question: "))
            event = "question";
    QCOMPARE(shown, events);
    // Refused drops, and drops that end in a refusal box, leave both fields empty and show no
    // result line.
    if (!accepted || (!events.isEmpty() && events.front().startsWith("error"))) {
        QVERIFY(w.form.Edit1->text().isEmpty());
        QVERIFY(w.form.Edit2->text().isEmpty());
        QVERIFY(w.form.ResultString1->isHidden());
        QVERIFY(w.form.ResultString2->isHidden());
        return;
    }
    QVERIFY(w.StartingButtonsEnabled());
    const QString what = dropped.front();
    if (tab == 0 && what == "new files") {  // as "Select folder" would, the trailing separator gone
        QCOMPARE(w.form.Edit1->text(), Q(w.source));
        QCOMPARE(w.form.ListBox1->count(), 3);
        QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 3"));
    } else if (tab == 0) {  // as "Select pbo" would
        QCOMPARE(w.form.Edit2->text(), Q(w.archive));
        QCOMPARE(w.form.PatchTargetFile(), w.archive);
        QVERIFY(w.form.ListBox1->count() == 0);
    } else if (what == "new files") {  // packed as Pack would after its picker
        // The save dialog opens in the dropped folder's parent, tmp, proposing the folder's name
        // plus .pbo.
        QCOMPARE(w.desktop.fileDialogs.front().request.folder, Q(w.tmp.Path()));
        QCOMPARE(w.desktop.fileDialogs.front().request.name, QStringLiteral("new files.pbo"));
        QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 3"));
        QVERIFY(test::Exists(w.tmp / "dropped.pbo"));
    } else {  // unpacked as Unpack would after its dialog
        QVERIFY(w.form.ResultString1->text().startsWith("Unpacked files: 3"));
        QCOMPARE(test::ReadFile(w.addons + "/tanks/keep.txt"), Block('k', 20000));
    }
}

void WindowCommandsTest::dropEventRunsTheCommandAfterTheDrop()
{
    Window w;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(w.source))});
    // A point inside the list box, in window coordinates. The events are sent to the window
    // itself, which is the widget that accepts drops.
    const QPoint at = w.form.ListBox1->mapTo(&w.form, w.form.ListBox1->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(w.form.Edit1->text().isEmpty());  // not yet: the drop is over first
    // QTRY_COMPARE spins the event loop until the queued selection has run and filled the field.
    QTRY_COMPARE(w.form.Edit1->text(), Q(w.source));
    QCOMPARE(w.form.ListBox1->count(), 3);

    QMimeData remote;
    // A URL that is not a local file is refused when the drag enters.
    remote.setUrls({QUrl(QStringLiteral("https://example.org/tanks.pbo"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &refused);
    QVERIFY(!refused.isAccepted());
}

// QTEST_MAIN creates the application and runs every private slot, running each data function
// before its test.
QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
