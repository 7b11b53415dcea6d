// The window's commands clicked through end to end, with scripted pickers and
// file dialogs: Pack and Unpack, choosing and listing what to patch, the
// patch, Cancel and errors in each phase, one operation at a time, drops.
// The patch's own rules are tested without a window (commands_tests); these
// tests show that the window wires them to its controls.

#include "app/unit1.h"
#include "commands/pack_commands.h"
#include "commands/patch.h"
#include "engine/cancel.h"
#include "engine/entry_reader.h"
#include "engine/file_io.h"
#include "engine/pbo_check.h"
#include "engine/unpacker.h"
#include "tests/gui/scripted_desktop.h"
#include "tests/support/fake_display.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <QCheckBox>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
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

// Converts a std::string path to QString through QString::fromStdString, so the bytes are read as
// UTF-8.
QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

// Turns a UTF-8 C string, such as kPboFilter, into a QString.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A string of size copies of c, used as filler large enough to span several read blocks.
std::string Block(char c, std::size_t size)
{
    return std::string(size, c);
}

// Entries of more than one 8 KiB block, so that every phase pumps events
// while it moves them.
const std::string kOldConfig = "old config" + Block('c', 20000);
// Written into every Window's tanks.pbo: three entries of about 20000 bytes, one under a
// backslash-separated folder name; tests compare against it byte for byte, cut it short or extend
// it.
const std::string kOldArchive = test::PboBuilder()
                                    .Entry("config.cpp", kOldConfig)
                                    .Entry("data\\tank.paa", Block('t', 20000))
                                    .Entry("keep.txt", Block('k', 20000))
                                    .End()
                                    .Bytes();

// Names found directly in folder, not in its subfolders; a set makes the comparison independent of
// directory order, and std::filesystem::directory_iterator throws if folder doesn't exist.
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
    // The archive is copied so that unpacking writes beside the copy in scratch and leaves the
    // tested folder's names as they are.
    TempFolder scratch;
    fs::copy_file(archive, scratch / "copy.pbo");
    test::FakeDisplay display;
    UnpackPbo(scratch / "copy.pbo", display);
    // UnpackPbo puts the entries into a folder named after the archive without its suffix, here
    // scratch/copy, and DescribeTree lists that folder as lines of the form name = size:content.
    return test::DescribeTree(scratch / "copy");
}

// A started window, shown and active, on a fresh configuration with scripted
// dialogs; below tmp an add-on folder with tanks.pbo and the add-on's own
// source folder "tanks" beside it, and a folder of new files elsewhere.
struct Window {
    // Members are constructed before this body runs, so the fresh user folders and the scripted
    // desktop already exist when FormCreate reads its configuration and opens no real dialog.
    Window()
    {
        // CancelFlag is shared state, so a cancel left over from an earlier test must not end this
        // one.
        CancelFlag = 0;
        form.FormCreate();
        form.show();
        form.activateWindow();
        // Whatever FormCreate and show recorded is dropped, so each test sees only the dialogs and
        // boxes it caused.
        desktop.events.clear();
        test::WriteFile(archive, kOldArchive);
        // The add-on's own folder named like the archive lies beside tanks.pbo; unpacking or a
        // work folder would land there, so its contents are snapshot below.
        test::WriteFile(addons + "/tanks/config.cpp", "the author's unsaved work");
        test::WriteFile(source + "/config.cpp", "new config");
        test::WriteFile(source + "/data/tank.paa", "new tank");
        test::WriteFile(source + "/data/extra/added.sqf", "added");
        // Kept for ExpectArchiveUntouched, which compares the folder against this snapshot after
        // each run.
        addonSourceBefore = test::DescribeTree(addons + "/tanks");
    }
    // Reset again so the next test, or any code after this one, starts without a pending cancel.
    ~Window() { CancelFlag = 0; }

    // Queues the picker's answer, then clicks Select folder; the click returns only after the
    // folder is listed, so callers can check ListBox1 right away.
    void SelectFolder(const std::string& folder)
    {
        desktop.folderAnswers.push_back(Q(folder));
        form.Button4->click();
    }
    // Queues the open dialog's answer, then clicks Select pbo, which sets Edit2 and
    // PatchTargetFile.
    void SelectPbo(const std::string& file)
    {
        desktop.fileAnswers.push_back(Q(file));
        form.Button5->click();
    }
    // True only when all five command buttons are enabled, the state in which an operation has
    // ended; the Cancel buttons are not checked.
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
        // bytes defaults to the archive every Window writes; tests that changed it on purpose pass
        // the bytes they wrote.
        QCOMPARE(test::ReadFile(archive), bytes);
        // Exactly these two names: no .bak backup and no leftover work folder beside the archive.
        QCOMPARE(NamesIn(addons), (std::set<std::string>{"tanks", "tanks.pbo"}));
        QCOMPARE(test::DescribeTree(addons + "/tanks"), addonSourceBefore);
    }

    // Declaration order matters: the user folders and scripted desktop are built before form and
    // destroyed after it, and tmp comes before the paths computed from it.
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
    TempFolder tmp;
    std::string addons = tmp / "addons";
    std::string archive = tmp / "addons/tanks.pbo";
    // The folder name contains a blank, so paths are carried whole through dialogs and listings.
    std::string source = tmp / "new files";
    // Set in the constructor from DescribeTree of addons/tanks.
    std::string addonSourceBefore;
};

// Acts once when a status line is shown with a text that begins with lead, or
// takes such a text while it is shown (the label is resized to it).
// A queued action waits in the event queue as a user's click would, and the
// display's next event pump, made due at once, delivers it; an immediate
// action runs there and then.
class OnStatusShown : public QObject {
public:
    // Queued puts the action in the event queue like a user's click; Immediate runs it inside the
    // event filter.
    enum class Mode { Queued, Immediate };
    OnStatusShown(QLabel* status, const QString& lead, std::function<void()> action, Mode mode = Mode::Queued)
        : status_(status), lead_(lead), action_(std::move(action)), mode_(mode)
    {
        // The filter stays installed for as long as this object lives, so it must outlive the
        // operation it watches.
        status_->installEventFilter(this);
    }
    bool fired() const { return fired_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ShowToParent arrives when a hidden label is shown; a Resize while visible catches a new
        // text on a label that is already shown, since the label is resized to each text.
        const bool shown = event->type() == QEvent::ShowToParent ||
                           (event->type() == QEvent::Resize && status_->isVisible());
        // fired_ is set before the action runs, so events that the action causes cannot trigger it
        // a second time.
        if (watched == status_ && shown && !fired_ && status_->text().startsWith(lead_)) {
            fired_ = true;
            if (mode_ == Mode::Immediate) {
                action_();
            } else {
                // Using this as the timer's context drops the action if the watcher is destroyed
                // first; the sleep makes sure that the display's throttle interval has passed, so
                // its very next pump delivers the timer.
                QTimer::singleShot(0, this, action_);
                QThread::msleep(15);  // the display pumps at most every 10 ms
            }
        }
        // Returning false lets the label handle every event as usual.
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

// Every slot builds its own Window, so configuration, files and CancelFlag never carry over
// between slots or rows.
class WindowCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void dialogsAreSetUpOnce();
    void realSaveDialogStartsWhereAskedAndAddsTheSuffix();
    void packThenUnpack_data();
    void packThenUnpack();
    void cancelledChoicesDoNothing();
    void openDialogOpensWhereTheLastFileWasChosen();
    void rootFolderRefusals_data();
    void rootFolderRefusals();
    void packErrorEnablesTheButtonsAgain();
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

    void drops_data();
    void drops();
    void dropEventRunsTheCommandAfterTheDrop();
};

// Checks the state FormCreate leaves the two file dialogs and the drop targets in, before any
// command runs.
void WindowCommandsTest::dialogsAreSetUpOnce()
{
    Window w;
    QCOMPARE(w.form.OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(w.form.SaveDialog1->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(w.form.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    // An existing archive is overwritten without a prompt; packThenUnpack relies on this when it
    // writes an older archive at the target first.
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
    // Unlike the scripted desktop, these calls run the actual QFileDialog, so its widgets can be
    // filled in.
    QtDesktopServices real;
    const QString folder = Q(w.tmp / "mods");
    fs::create_directories(w.tmp / "mods");
    QString proposed;
    QString startedIn;
    QFileDialog* save = w.form.SaveDialog1;
    // With the dialog as context, the lambda runs once the dialog's modal loop begins;
    // fileNameEdit is the object name of the name field in Qt's own dialog, and if it isn't found
    // the dialog is rejected so the test fails instead of hanging.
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
    // The request gives the starting folder, the proposed file name and the filter text, in that
    // order.
    const std::optional<QString> chosen =
        real.ExecFileDialog(*save, {folder, QStringLiteral("tanks.pbo"), Text(kPboFilter)});
    QCOMPARE(startedIn, folder);
    QCOMPARE(proposed, QStringLiteral("tanks.pbo"));
    // The dialog's default suffix pbo is appended to the typed name mytanks.
    QCOMPARE(chosen, std::optional<QString>(folder + "/mytanks.pbo"));
    // The filter passed in becomes the dialog's only name filter.
    QCOMPARE(save->nameFilters(), QStringList{"PBO files (*.pbo)"});

    // A cancelled dialog gives nothing.
    QFileDialog* open = w.form.OpenDialog1;
    // Rejected on the first turn of its loop, the open dialog yields std::nullopt.
    QTimer::singleShot(0, open, [open] { open->reject(); });
    QCOMPARE(real.ExecFileDialog(*open, {folder, QString(), Text(kPboFilter)}), std::nullopt);
}

void WindowCommandsTest::packThenUnpack_data()
{
    // When true, the settings name an add-ons folder and CheckBox2 is ticked, and the save dialog
    // is expected to start in that folder.
    QTest::addColumn<bool>("offerAddons");
    QTest::addColumn<QString>("typedName");  // in the save dialog's folder
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<bool>("backups");
    QTest::newRow("beside the folder") << false << "tanks.pbo" << "tanks.pbo" << true;
    QTest::newRow("in the addons folder") << true << "tanks.pbo" << "tanks.pbo" << true;
    QTest::newRow("typed without .pbo") << false << "mytanks" << "mytanks.pbo" << true;
    // tanks.v2 has a suffix other than pbo, so .pbo is still appended: tanks.v2.pbo.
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
    test::WriteFile(folder + "/data/tank.paa", Block('p', 30000));
    const std::string storeIn = w.tmp / "game/Addons";
    fs::create_directories(storeIn);
    if (offerAddons) {
        // Writes a settings file that includes storeIn under ADDONSFOLDER; the raw string halves
        // are joined around the path and closed with a quote and brace.
        w.folders.WriteSettings(QByteArray(R"({"BLEND":0,"BLENDVALUE":255,"COPYTOADDONS":1,"BACKUPS":1,)"
                                           R"("ADDONSFOLDER":")") +
                                QByteArray::fromStdString(storeIn) + "\"}");
        w.form.CheckBox2->setChecked(true);
    }
    w.form.CheckBox3->setChecked(backups);
    // Without an add-ons folder the dialog starts in the picked folder's parent with a trailing
    // separator, mods/, so the answer mods/ plus mytanks needs no added separator; storeIn has
    // none, so one is added below.
    const std::string dialogFolder = offerAddons ? storeIn : mods + "/";
    const std::string archive = (offerAddons ? storeIn : mods) + "/" + archiveName.toStdString();
    // A file already at the target, which Pack overwrites, and copies to .bak first when backups
    // are on.
    test::WriteFile(archive, "an older archive");
    w.desktop.events.clear();

    w.desktop.folderAnswers.push_back(Q(folder));
    w.desktop.fileAnswers.push_back(Q(dialogFolder) + (offerAddons ? "/" : "") + typedName);
    bool disabledWhileRunning = false;
    // Immediate mode reads the buttons the moment Preparing... appears, while the pack is still
    // running.
    OnStatusShown watch(w.form.StatusString1, "Preparing...",
                        [&] { disabledWhileRunning = !w.form.Button1->isEnabled() && !w.form.Button2->isEnabled(); },
                        OnStatusShown::Mode::Immediate);
    w.form.Button1->click();

    // Pack asks the picker first and then the save dialog, and opens nothing else: no box, no
    // second dialog.
    QCOMPARE(w.desktop.events, (QStringList{"picker", "SaveDialog1"}));
    const FileDialogRequest& asked = w.desktop.fileDialogs.front().request;
    QCOMPARE(asked.folder, Q(dialogFolder));
    // The proposed name is the picked folder's name plus .pbo, whatever name is typed later.
    QCOMPARE(asked.name, QStringLiteral("tanks.pbo"));
    QCOMPARE(asked.filter, QStringLiteral("PBO files (*.pbo)"));
    QVERIFY(disabledWhileRunning);
    QVERIFY(w.StartingButtonsEnabled());
    // The folder holds two files, config.cpp and data/tank.paa.
    QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 2"));
    QVERIFY(!w.form.ResultString1->isHidden());
    QCOMPARE(test::Exists(archive + ".bak"), backups);
    if (backups)
        QCOMPARE(test::ReadFile(archive + ".bak"), std::string("an older archive"));

    // Unpack the new archive beside itself.
    w.desktop.fileAnswers.push_back(Q(archive));
    w.form.Button2->click();
    QCOMPARE(w.desktop.fileDialogs.back().dialog, QStringLiteral("OpenDialog1"));
    QCOMPARE(w.desktop.fileDialogs.back().request.filter, QStringLiteral("PBO files (*.pbo)"));
    QVERIFY(w.form.ResultString1->text().startsWith("Unpacked files: 2"));
    QVERIFY(w.StartingButtonsEnabled());
    // Unpack writes into the folder named after the archive minus its four-character suffix, for
    // example mods/mytanks.pbo into mods/mytanks, which must match the packed folder file for
    // file.
    QCOMPARE(test::DescribeTree(archive.substr(0, archive.size() - 4)), test::DescribeTree(folder));
    QVERIFY(w.desktop.errorBoxes.isEmpty());
    QVERIFY(w.desktop.applicationErrors.isEmpty());
}

// With no answer queued the scripted desktop reports a cancel, as the first click shows by opening
// only the picker.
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
    QCOMPARE(w.desktop.events, (QStringList{"picker", "picker", "SaveDialog1", "OpenDialog1", "picker",
                                            "OpenDialog1"}));
    // Nothing was written beside the tanks folder: no archive from the cancelled save dialog.
    QCOMPARE(NamesIn(w.tmp / "mods"), std::set<std::string>{"tanks"});
    QVERIFY(w.form.ResultString1->isHidden());
    QVERIFY(w.form.Edit1->text().isEmpty());
    QVERIFY(w.form.Edit2->text().isEmpty());
    QVERIFY(w.form.Label14->isHidden());
    QVERIFY(w.StartingButtonsEnabled());
}

// Both buttons share OpenDialog1 and its starting folder, the folder of the last file chosen
// through either, while a cancel leaves that folder unchanged.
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
    QCOMPARE(w.desktop.fileDialogs.size(), 4);
    const QStringList folders = {w.desktop.fileDialogs[0].request.folder, w.desktop.fileDialogs[1].request.folder,
                                 w.desktop.fileDialogs[2].request.folder, w.desktop.fileDialogs[3].request.folder};
    // Traced: the first Unpack and the first Select pbo have nothing to start from, the next
    // Unpack starts in addons, where Select pbo chose tanks.pbo, and the last Select pbo starts in
    // other, where Unpack chose b.pbo.
    QCOMPARE(folders, (QStringList{QString(), QString(), Q(w.addons), Q(w.tmp / "other")}));
    for (const auto& use : w.desktop.fileDialogs) {
        QCOMPARE(use.dialog, QStringLiteral("OpenDialog1"));
        QVERIFY(use.request.name.isEmpty());
    }
    QCOMPARE(w.form.Edit2->text(), Q(w.archive));  // the cancelled choice kept the former one
}

void WindowCommandsTest::rootFolderRefusals_data()
{
    // 1 stands for Button1, Pack, and 4 for Button4, Select folder.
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
    // The listing of this choice, three files, must survive the refusal of the root.
    w.SelectFolder(w.source);  // an earlier choice, which stays
    w.desktop.events.clear();
    w.desktop.folderAnswers.push_back(QStringLiteral("/"));
    (button == 1 ? w.form.Button1 : w.form.Button4)->click();
    // The picker opens, then the refusal appears as an error box; no save dialog follows for Pack.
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
    // The first 15 bytes of the archive end inside its header, which Unpack reports as a read
    // beyond the end.
    test::WriteFile(cut, kOldArchive.substr(0, 15));
    w.desktop.fileAnswers.push_back(Q(cut));
    w.form.Button2->click();
    // The error goes to the application error box, not to the plain error box.
    QCOMPARE(w.desktop.applicationErrors, QStringList{"Read beyond end of file."});
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(!w.form.StatusString1->isHidden());  // the last status stays, no result line
    QVERIFY(w.form.ResultString1->isHidden());
}

// The window's Pack reads the same property files as the command line: the
// prefix goes into the header, the file is not stored, and the prefix
// brings the SHA-1 trailer, so that the archive passes the check.
void WindowCommandsTest::packHonoursTheFoldersPropertyFiles()
{
    Window w;
    const std::string folder = w.tmp / "mods/tanks";
    test::WriteFile(folder + "/config.cpp", "config");
    // The prefix file ends with a newline, which is not kept in the header's value.
    test::WriteFile(folder + "/$PBOPREFIX$", "x\\tanks\n");
    const std::string archive = w.tmp / "mods/tanks.pbo";
    w.desktop.folderAnswers.push_back(Q(folder));
    w.desktop.fileAnswers.push_back(Q(archive));
    w.form.Button1->click();

    QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 1"));
    const PboHeader header = ReadArchiveHeader(archive);
    QCOMPARE(header.properties.size(), std::size_t{1});
    QCOMPARE(header.properties[0].key, std::string("prefix"));
    QCOMPARE(header.properties[0].value, std::string("x\\tanks"));
    // config.cpp is the only entry: the property file itself is not stored.
    QCOMPARE(header.entries.size(), std::size_t{1});
    QCOMPARE(header.entries[0].Name, std::string("config.cpp"));
    File file(archive, File::Mode::Read);
    BufferedReader reader(file, archive);
    // The trailer is read from the first byte after the entry data, at dataOffset plus dataSize.
    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize);
    QVERIFY(trailer.kind == PboTrailer::Kind::Sha1);
    QVERIFY(trailer.sha1Matches);
    // An empty result from CheckPbo means no problem was found.
    QVERIFY(CheckPbo(archive).empty());
}

// Three files of 5, 1 and 3 bytes and an empty subfolder, which adds nothing to the counts.
void WindowCommandsTest::listingFillsListAndLabels()
{
    Window w;
    const std::string first = w.tmp / "first";
    test::WriteFile(first + "/b.txt", "12345");
    test::WriteFile(first + "/A/z.txt", "1");
    test::WriteFile(first + "/a.txt", "123");
    fs::create_directories(first + "/empty");
    w.form.Edit2->setText(QStringLiteral("chosen before"));

    w.SelectFolder(first);
    QCOMPARE(w.desktop.pickerTitles, QStringList{"Please specify a directory"});
    QCOMPARE(w.form.Edit1->text(), Q(first));
    QCOMPARE(w.form.PatchSourceFolder, first);
    QStringList lines;
    for (int i = 0; i < w.form.ListBox1->count(); ++i)
        lines << w.form.ListBox1->item(i)->text();
    // A/z.txt comes before a.txt because the capital letter sorts first in this walk.
    QCOMPARE(lines, (QStringList{"A/z.txt", "a.txt", "b.txt"}));  // walk order
    QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 3"));
    // 5 + 1 + 3 bytes give Size: 9 b.
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 9 b"));
    QVERIFY(!w.form.Label14->isHidden());
    QVERIFY(!w.form.Label15->isHidden());
    // The label is resized to fit its new text.
    QCOMPARE(w.form.Label14->size(), w.form.Label14->sizeHint());
    QCOMPARE(w.form.Edit2->text(), QStringLiteral("chosen before"));  // the archive choice stays

    // Another folder replaces the list and restarts the counts; an empty one
    // shows its zeros.
    w.SelectFolder(first + "/A");
    QCOMPARE(w.form.ListBox1->count(), 1);
    // Names are relative to the chosen folder, so z.txt has no A/ in front.
    QCOMPARE(w.form.ListBox1->item(0)->text(), QStringLiteral("z.txt"));
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 1 b"));
    w.SelectFolder(first + "/empty");
    QCOMPARE(w.form.ListBox1->count(), 0);
    QCOMPARE(w.form.Label14->text(), QStringLiteral("Files: 0"));
    QCOMPARE(w.form.Label15->text(), QStringLiteral("Size: 0 b"));
    // An empty listing still shows the count label rather than hiding it.
    QVERIFY(!w.form.Label14->isHidden());
}

void WindowCommandsTest::listingIsAnOperation()
{
    Window w;
    // Fifty files, enough for the listing to pump events while it runs.
    for (int i = 0; i < 50; ++i)
        test::WriteFile(w.tmp / ("many/f" + std::to_string(i)), "x");
    bool disabled = false;
    bool running = false;
    // Queued before the listing starts; it fires during the listing's first event pump and records
    // whether the buttons were disabled and an operation was marked as running at that moment.
    QTimer::singleShot(0, &w.form, [&] {
        disabled = !w.form.Button4->isEnabled() && !w.form.Button5->isEnabled() && !w.form.Button6->isEnabled() &&
                   !w.form.Button1->isEnabled();
        running = w.form.OperationRunning();
    });
    QThread::msleep(15);  // the listing's first pump delivers the timer
    w.SelectFolder(w.tmp / "many");
    QVERIFY(disabled);
    QVERIFY(running);
    // After the listing ends, every button is enabled again.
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
    QCOMPARE(w.form.PatchTargetFile, w.archive);
    bool disabledWhileRunning = false;
    // While packing, the patch tab's Cancel, Button8, must be the one enabled button among those
    // checked.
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
    // A successful patch hides its status line and shows only the result.
    QVERIFY(w.form.StatusString2->isHidden());
    QVERIFY(w.desktop.errorBoxes.isEmpty());
    QVERIFY(w.desktop.applicationErrors.isEmpty());

    // Expected: config.cpp and data/tank.paa replaced by the new files, data/extra/added.sqf
    // added, keep.txt kept from the old archive.
    TempFolder expected;
    test::WriteFile(expected / "config.cpp", "new config");
    test::WriteFile(expected / "data/tank.paa", "new tank");
    test::WriteFile(expected / "data/extra/added.sqf", "added");
    test::WriteFile(expected / "keep.txt", Block('k', 20000));
    // The old entry data\tank.paa is replaced by data/tank.paa, so the two separators name the
    // same file.
    QCOMPARE(ContentsOf(w.archive), test::DescribeTree(expected.Path()));
    // No work folder is left, and the add-on's own folder of the archive's
    // name is untouched.
    std::set<std::string> names = {"tanks", "tanks.pbo"};
    if (backups)
        names.insert("tanks.pbo.bak");
    QCOMPARE(NamesIn(w.addons), names);
    QCOMPARE(test::DescribeTree(w.addons + "/tanks"), w.addonSourceBefore);
    if (backups)
        QCOMPARE(test::ReadFile(w.archive + ".bak"), kOldArchive);
}

void WindowCommandsTest::patchRefusals_data()
{
    // The listing, if any, is made before the archive is chosen.
    QTest::addColumn<QString>("folder");  // "" none chosen, else a name below tmp
    QTest::addColumn<bool>("archiveChosen");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing chosen") << "" << false << "Nothing to patch!";
    QTest::newRow("only an archive") << "" << true << "Nothing to patch!";
    // An empty folder counts as nothing to patch, like no folder at all, even when an archive is
    // chosen.
    QTest::newRow("an empty folder") << "empty" << true << "Nothing to patch!";
    // A folder with files but no archive gives the other refusal.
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
    // Only the click of the patch button should add to the recorded events: exactly one error box.
    w.desktop.events.clear();
    w.form.Button6->click();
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
    // An archive built from no entries at all.
    QTest::newRow("without entries") << QByteArray::fromStdString(test::PboBuilder().End().Bytes()) << QStringList{}
                                     << "";
    // Three names that differ only in letter case count as one name, so two are merged away.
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
    // The archive without entries opens no box at all.
    QCOMPARE(w.desktop.events, events);
    QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Pbo successfully patched"));
    QVERIFY(w.StartingButtonsEnabled());
    const std::string contents = ContentsOf(w.archive);
    // In both rows the added file is in the patched archive.
    QVERIFY2(contents.find("data/extra/added.sqf = 5:added") != std::string::npos, contents.c_str());
    if (!kept.isEmpty())
        QVERIFY2(contents.find(kept.toStdString()) != std::string::npos, contents.c_str());
}

// Nine patch rows, every phase with every canceller, then two rows each for pack and unpack,
// including a Cancel button on the other tab.
void WindowCommandsTest::cancelDuringEachPhase_data()
{
    QTest::addColumn<QString>("operation");
    // The status line's text, which must begin with this phase for the cancel to be sent.
    QTest::addColumn<QString>("phase");  // the status line shown when Cancel is clicked
    QTest::addColumn<QString>("canceller");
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
    // The Esc key reaches the form only if its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    const bool patch = operation == "patch";
    // The operation starts on its own tab, so the rows with the other tab's Cancel first switch
    // tabs as a user would.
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
    // Queued mode: the cancel waits in the event queue and is handled at the operation's next
    // pump, like a real click during the run.
    OnStatusShown watch(patch ? w.form.StatusString2 : w.form.StatusString1, phase, cancel);

    if (patch) {
        w.SelectFolder(w.source);
        w.SelectPbo(w.archive);
        w.form.Button6->click();
        QCOMPARE(w.form.ResultString2->text(), QStringLiteral("Patching canceled"));
        QVERIFY(!w.form.ResultString2->isHidden());
        // A cancelled patch leaves the archive, its folder and the add-on's own folder exactly as
        // before.
        w.ExpectArchiveUntouched();
    } else if (operation == "pack") {
        w.desktop.folderAnswers.push_back(Q(w.source));
        w.desktop.fileAnswers.push_back(Q(w.tmp / "new.pbo"));
        w.form.Button1->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Packing canceled"));
        // A cancelled pack leaves no archive.
        QVERIFY(!test::Exists(w.tmp / "new.pbo"));
    } else {
        w.desktop.fileAnswers.push_back(Q(w.archive));
        w.form.Button2->click();
        QCOMPARE(w.form.ResultString1->text(), QStringLiteral("Unpacking canceled"));
        QVERIFY(!test::Exists(w.addons + "/tanks/config.cpp"));  // the output folder is removed
        // Unpacking only reads the archive, so its bytes stay the same.
        QCOMPARE(test::ReadFile(w.archive), kOldArchive);
    }
    QVERIFY(watch.fired());
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.desktop.applicationErrors.isEmpty());
}

void WindowCommandsTest::errorInEachPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("error");  // how the shown text begins
    QTest::newRow("header") << "header" << "Read beyond end of file.";
    // Dropping the last byte leaves keep.txt, the last entry, running past the end of the file.
    QTest::newRow("data") << "data" << "Read beyond end of file for entry keep.txt in ";
    QTest::newRow("a chosen file grows") << "file" << "File changed while it was being packed: ";
    // The archive is rewritten while it is being patched, and the patch notices.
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
    // The truncated or full archive is written before the folder is chosen.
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
    const std::string sourceBefore = test::DescribeTree(w.source);
    w.SelectPbo(w.archive);
    w.form.Button6->click();

    // Each phase reports exactly one application error.
    QCOMPARE(w.desktop.applicationErrors.size(), 1);
    QVERIFY2(w.desktop.applicationErrors.front().startsWith(error), qPrintable(w.desktop.applicationErrors.front()));
    QVERIFY(w.StartingButtonsEnabled());
    QVERIFY(w.form.ResultString2->isHidden());
    if (phase == "archive") {
        // The archive is left as the other program wrote it, with no backup or work folder beside
        // it.
        w.ExpectArchiveUntouched(kOldArchive + "more");
    } else {
        // In the file row the test changed the source itself, so only the other rows compare it.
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
    bool dropAccepted = true;
    // Runs in the middle of the patch's packing phase, while the patch holds the window.
    OnStatusShown tryOthers(w.form.StatusString2, "Packing ", [&] {
        // Disabled buttons take no click; a drop and a direct call are refused.
        for (QPushButton* b : {w.form.Button1, w.form.Button2, w.form.Button4, w.form.Button5, w.form.Button6})
            QTest::mouseClick(b, Qt::LeftButton);
        // The drop is tried on the Pack/Unpack tab, where a folder would be packed, then the patch
        // tab is shown again.
        w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
        // A drop during a running operation must not be accepted.
        dropAccepted = w.form.AcceptsDrop({Q(other)});
        w.form.DropLocalPaths({Q(other)});
        // Calling the click handlers directly bypasses the disabled buttons, and they must still
        // refuse.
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
    // The listing of the source stays as it was, three files.
    QCOMPARE(w.form.ListBox1->count(), 3);
    // The drop did not pack the other folder.
    QVERIFY(!test::Exists(other + ".pbo"));
}

void WindowCommandsTest::drops_data()
{
    // Tab index 0 is the patch tab, 1 the Pack/Unpack tab, 2 the settings tab.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("dropped");  // names below tmp; "/" the root
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("events");
    const QStringList none;
    QTest::newRow("patch tab: a folder") << 0 << QStringList{"new files"} << true << none;
    QTest::newRow("patch tab: a pbo") << 0 << QStringList{"addons/tanks.pbo"} << true << none;
    // The root is accepted as a drop and then refused with an error box, unlike the rows refused
    // at once.
    QTest::newRow("patch tab: the root") << 0 << QStringList{"/"} << true
                                         << QStringList{"error: You can't select root directory!"};
    QTest::newRow("pack tab: a pbo") << 1 << QStringList{"addons/tanks.pbo"} << true << none;
    // A folder dropped on the Pack/Unpack tab skips the picker and goes straight to the save
    // dialog.
    QTest::newRow("pack tab: a folder") << 1 << QStringList{"new files"} << true << QStringList{"SaveDialog1"};
    QTest::newRow("pack tab: the root") << 1 << QStringList{"/"} << true
                                        << QStringList{"error: You can't pack root directory!"};
    QTest::newRow("pack tab: another file") << 1 << QStringList{"new files/config.cpp"} << false << none;
    // Two paths at once are refused, even when each alone would be accepted.
    QTest::newRow("patch tab: two paths") << 0 << QStringList{"new files", "addons/tanks.pbo"} << false << none;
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
    // Used only by the row that packs a dropped folder; the other rows leave it unused.
    w.desktop.fileAnswers.push_back(Q(w.tmp / "dropped.pbo"));  // for the save dialog
    QCOMPARE(w.form.AcceptsDrop(paths), accepted);
    w.form.DropLocalPaths(paths);
    QCOMPARE(w.desktop.events, events);
    // Refused drops and refused roots choose nothing and show no result line.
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
        QCOMPARE(w.form.PatchTargetFile, w.archive);
        QVERIFY(w.form.ListBox1->count() == 0);
    } else if (what == "new files") {  // packed as Pack would after its picker
        // The save dialog starts in the dropped folder's parent, with a trailing separator, and
        // proposes the folder's name plus .pbo.
        QCOMPARE(w.desktop.fileDialogs.front().request.folder, Q(w.tmp.Path() + "/"));
        QCOMPARE(w.desktop.fileDialogs.front().request.name, QStringLiteral("new files.pbo"));
        // new files holds three files: config.cpp, data/tank.paa and data/extra/added.sqf.
        QVERIFY(w.form.ResultString1->text().startsWith("Packed files: 3"));
        QVERIFY(test::Exists(w.tmp / "dropped.pbo"));
    } else {  // unpacked as Unpack would after its dialog
        QVERIFY(w.form.ResultString1->text().startsWith("Unpacked files: 3"));
        // Unpacking writes beside tanks.pbo into addons/tanks, which now holds the archive's
        // keep.txt.
        QCOMPARE(test::ReadFile(w.addons + "/tanks/keep.txt"), Block('k', 20000));
    }
}

// Sends real drag-enter and drop events to the form, over the list, to check that the command runs
// only after the drop has been handled.
void WindowCommandsTest::dropEventRunsTheCommandAfterTheDrop()
{
    Window w;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(w.source))});
    // The centre of ListBox1 in the form's coordinates, since the events go to the form.
    const QPoint at = w.form.ListBox1->mapTo(&w.form, w.form.ListBox1->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(w.form.Edit1->text().isEmpty());  // not yet: the drop is over first
    // QTRY_COMPARE spins the event loop until the queued command has listed the folder, or until
    // its timeout passes.
    QTRY_COMPARE(w.form.Edit1->text(), Q(w.source));
    QCOMPARE(w.form.ListBox1->count(), 3);

    QMimeData remote;
    // A URL that is not a local file is refused as soon as the drag enters.
    remote.setUrls({QUrl(QStringLiteral("https://example.org/tanks.pbo"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w.form, &refused);
    QVERIFY(!refused.isAccepted());
}

// QTEST_MAIN supplies main and the application object; the .moc include provides the meta-object
// code for the Q_OBJECT class defined in this file.
QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
