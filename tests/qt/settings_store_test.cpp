// The settings: first start, loading each kind of stored value into the
// Settings tab, the errors, and saving on close. Every case starts from a
// fresh configuration folder.

#include "app/settings_key.h"
#include "app/settings_values.h"
#include "app/qt/unit1.h"
#include "tests/qt/scripted_desktop.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace tarnwell;
using tarnwell::test::FreshUserFolders;
using tarnwell::test::ScriptedDesktop;

namespace {

// Stands in the pickerAnswers column for a cancelled folder picker. loadsStoredValues turns it
// into an empty optional.
const QString kCancel = QStringLiteral("<cancel>");

// The Settings tab as the user sees it.
struct TabState {
    bool blendTicked;
    // TrackBar1's value. The rows expect it to hold the stored level even while the bar is
    // disabled.
    int barPosition;
    bool barEnabled;
    // Label16 is shown only while blending is on. It then reads PercentageText of the bar's
    // position.
    bool percentShown;
    // The window's own blending. In the rows, alphaValue stays 255 whenever blending is off, even
    // if the bar holds another level.
    bool alphaBlend;
    int alphaValue;
    bool offerTicked;
    bool folderEnabled;  // Button7 and Edit3
    bool backupsTicked;
    QString folderShown;

    // The defaulted equality lets QCOMPARE compare whole tab states.
    bool operator==(const TabState&) const = default;
};

// What a first start shows: blending off at full 255, backups ticked, the offer off and no folder.
const TabState kInitial{false, 255, false, false, false, 255, false, false, true, QString()};

// Reads both folder controls but reports Button7's state. If the two differ, it only warns, so the
// comparison alone would not catch the difference.
TabState StateOf(const TForm1& form)
{
    const bool folderEnabled = form.Button7->isEnabled();
    if (form.Edit3->isEnabled() != folderEnabled)
        qWarning("Button7 and Edit3 disagree");
    // isHidden is used rather than isVisible because most tests never show the form, and isVisible
    // would then be false for every widget.
    return {form.CheckBox1->isChecked(), form.TrackBar1->value(), form.TrackBar1->isEnabled(),
            !form.Label16->isHidden(), form.AlphaBlend(), form.AlphaBlendValue(),
            form.CheckBox2->isChecked(), folderEnabled, form.CheckBox3->isChecked(), form.Edit3->text()};
}

// A missing or unreadable file gives null bytes, and a damaged one gives a non-object document.
// Both turn into an empty object, so keys() comes back empty rather than failing.
QJsonObject StoredValues(const FreshUserFolders& folders)
{
    return QJsonDocument::fromJson(folders.ReadSettings()).object();
}

}  // namespace

// Needed so that TabState can be a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TabState)

namespace QTest {
// QCOMPARE prints this on a mismatch. The text is copied with qstrdup because QTest frees the
// returned string itself.
template <>
char* toString(const TabState& s)
{
    return qstrdup(QStringLiteral("blend %1 bar %2%3 pct %4 alpha %5/%6 offer %7 folder-enabled %8 backups %9 "
                                  "folder '%10'")
                       .arg(s.blendTicked)
                       .arg(s.barPosition)
                       .arg(s.barEnabled ? " enabled" : " disabled")
                       .arg(s.percentShown)
                       .arg(s.alphaBlend)
                       .arg(s.alphaValue)
                       .arg(s.offerTicked)
                       .arg(s.folderEnabled)
                       .arg(s.backupsTicked)
                       .arg(s.folderShown)
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void loadsStoredValues_data();
    void loadsStoredValues();
    void firstStartWritesDefaults();
    void secondStartLoadsWhatTheFirstClosed();
    void closeWritesTheFourNumbers();
    void missingValueIsCompleteAgainAfterClose();
    void keyDeletedWhileRunningIsCreatedAgainAtClose();
    void unwritableSettingsStillLetTheWindowClose();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void addonsFolderIsStoredAsGiven();
};

void SettingsStoreTest::loadsStoredValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("pickerAnswers");
    QTest::addColumn<TabState>("expected");
    QTest::addColumn<QStringList>("events");  // boxes and pickers in order

    // Builds the JSON from raw text, so rows can store strings, negatives, fractions or
    // out-of-range numbers. For example, numbers("1", "180", "0", "1") gives {"BLEND": 1,
    // "BLENDVALUE": 180, "COPYTOADDONS": 0, "BACKUPS": 1}. The extra text must start with its own
    // comma.
    const auto numbers = [](const char* blend, const char* value, const char* copy, const char* backups,
                            const char* extra = "") {
        return QByteArray("{") + "\"BLEND\": " + blend + ", \"BLENDVALUE\": " + value +
               ", \"COPYTOADDONS\": " + copy + ", \"BACKUPS\": " + backups + extra + "}";
    };
    const QStringList none;

    // A null json makes WriteSettings remove the file, so the form meets no settings at all.
    QTest::newRow("first start") << QByteArray() << none << kInitial << none;
    QTest::newRow("defaults stored") << numbers("0", "255", "0", "1") << none << kInitial << none;
    QTest::newRow("blending on at 180") << numbers("1", "180", "0", "1") << none
                                        << TabState{true, 180, true, true, true, 180, false, false, true, {}}
                                        << none;
    // Stored levels below 102 are raised to 102, both on the bar and in the window's alpha.
    QTest::newRow("level 50 is clamped to 102") << numbers("1", "50", "0", "1") << none
                                                << TabState{true, 102, true, true, true, 102, false, false, true, {}}
                                                << none;
    // 300 is read as 300 mod 256 = 44, which is below 102 and so is raised to 102.
    QTest::newRow("level 300 keeps its low byte 44, clamped to 102")
        << numbers("1", "300", "0", "1") << none << TabState{true, 102, true, true, true, 102, false, false, true, {}}
        << none;
    // Blend 2 is off while 257 (low byte 1) is on, so only the low byte decides. The bar keeps 180
    // but stays disabled, and the window's alpha remains 255.
    QTest::newRow("blend 2 counts as off")
        << numbers("2", "180", "0", "1") << none
        << TabState{false, 180, false, false, false, 255, false, false, true, {}} << none;
    QTest::newRow("blend 257 counts as on (low byte 1)")
        << numbers("257", "200", "0", "1") << none
        << TabState{true, 200, true, true, true, 200, false, false, true, {}} << none;
    QTest::newRow("backups 0") << numbers("0", "255", "0", "0") << none
                               << TabState{false, 255, false, false, false, 255, false, false, false, {}} << none;
    QTest::newRow("backups 2 counts as off")
        << numbers("0", "255", "0", "2") << none
        << TabState{false, 255, false, false, false, 255, false, false, false, {}} << none;
    // With the offer ticked and a folder stored, both folder controls are enabled and show the
    // stored path.
    QTest::newRow("offer on with a stored folder")
        << numbers("0", "255", "1", "1", ", \"ADDONSFOLDER\": \"/games/ofp/Addons\"") << none
        << TabState{false, 255, false, false, false, 255, true, true, true, "/games/ofp/Addons"} << none;
    // Ticked with no folder stored: a message comes first, then the picker, and the chosen path is
    // shown and stored. The check after FormCreate looks for it in the file.
    QTest::newRow("offer on without a folder, one chosen")
        << numbers("0", "255", "1", "1") << QStringList{"/srv/ofp/Addons"}
        << TabState{false, 255, false, false, false, 255, true, true, true, "/srv/ofp/Addons"}
        << QStringList{"message: You must select correct addons folder.", "picker"};
    // Cancelling the picker leaves the whole tab as on a first start, with the offer unticked.
    QTest::newRow("offer on without a folder, picker cancelled")
        << numbers("0", "255", "1", "1") << QStringList{kCancel} << kInitial
        << QStringList{"message: You must select correct addons folder.", "picker"};
    // The stored folder is shown even while the offer is off, but its controls stay disabled.
    QTest::newRow("stored folder shown while the offer is off")
        << numbers("0", "255", "0", "1", ", \"ADDONSFOLDER\": \"/games/Addons\"") << none
        << TabState{false, 255, false, false, false, 255, false, false, true, "/games/Addons"} << none;
    QTest::newRow("a folder with an environment reference stays unexpanded")
        << numbers("0", "255", "0", "1", ", \"ADDONSFOLDER\": \"$HOME/Addons\"") << none
        << TabState{false, 255, false, false, false, 255, false, false, true, "$HOME/Addons"} << none;

    // Errors: the box shows, no setting is applied, the window still opens.
    QTest::newRow("level missing") << QByteArray(R"({"BLEND": 1, "COPYTOADDONS": 0, "BACKUPS": 0})") << none
                                   << kInitial
                                   << QStringList{"application error: Failed to get data for 'BLENDVALUE'"};
    // A number held as text is a wrong type, while a text with spaces fails the read itself. The
    // two rows expect different messages.
    QTest::newRow("blend stored as the text \"1\"")
        << numbers("\"1\"", "180", "0", "0") << none << kInitial
        << QStringList{"application error: Invalid data type for 'BLEND'"};
    QTest::newRow("blend stored as a text too long for a number")
        << numbers("\"on\\u0020and\\u0020off\"", "180", "0", "0") << none << kInitial
        << QStringList{"application error: Failed to get data for 'BLEND'"};
    // 4294967296 is one more than the largest 32-bit value and is rejected. Row "largest 32-bit
    // number" accepts 4294967295.
    QTest::newRow("blend above 32 bits") << numbers("4294967296", "180", "0", "0") << none << kInitial
                                         << QStringList{"application error: Invalid data type for 'BLEND'"};
    // Negative numbers, fractions and booleans are each rejected as the wrong type for the key
    // named.
    QTest::newRow("blend negative") << numbers("-1", "180", "0", "0") << none << kInitial
                                    << QStringList{"application error: Invalid data type for 'BLEND'"};
    QTest::newRow("blend fractional") << numbers("1.5", "180", "0", "0") << none << kInitial
                                      << QStringList{"application error: Invalid data type for 'BLEND'"};
    QTest::newRow("backups as true") << numbers("0", "180", "0", "true") << none << kInitial
                                     << QStringList{"application error: Invalid data type for 'BACKUPS'"};
    // BLEND 0 and a level whose low byte is 255 give exactly the first-start tab, with no box.
    QTest::newRow("largest 32-bit number keeps its low byte 255")
        << numbers("0", "4294967295", "0", "1") << none << kInitial << none;
    QTest::newRow("folder stored as a number")
        << numbers("0", "255", "0", "1", ", \"ADDONSFOLDER\": 5") << none << kInitial
        << QStringList{"application error: Invalid data type for 'ADDONSFOLDER'"};
}

void SettingsStoreTest::loadsStoredValues()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, pickerAnswers);
    QFETCH(TabState, expected);
    QFETCH(QStringList, events);

    FreshUserFolders folders;
    folders.WriteSettings(json);
    ScriptedDesktop desktop;
    for (const QString& answer : pickerAnswers)
        desktop.folderAnswers.push_back(answer == kCancel ? std::nullopt : std::optional<QString>(answer));

    TForm1 form;
    form.FormCreate();

    QCOMPARE(desktop.events, events);
    QCOMPARE(StateOf(form), expected);
    // The label is only checked when shown, since a hidden Label16 carries no promised text.
    if (expected.percentShown)
        QCOMPARE(form.Label16->text(), QString::fromStdString(PercentageText(expected.barPosition)));
    // InitMainWindow runs even after a failed load.
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarnwell v0.9 beta"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Tarnwell v0.9 beta"));
    // Only rows that used the picker check the file. A chosen folder must be stored as given, and
    // a cancel leaves no ADDONSFOLDER, which toString turns into an empty string.
    if (!pickerAnswers.isEmpty()) {
        const QJsonValue stored = StoredValues(folders).value("ADDONSFOLDER");
        QCOMPARE(stored.toString(), expected.offerTicked ? expected.folderShown : QString());
    }
}

void SettingsStoreTest::firstStartWritesDefaults()
{
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();

    const QJsonObject stored = StoredValues(folders);
    QCOMPARE(stored.keys(), (QStringList{"BACKUPS", "BLEND", "BLENDVALUE", "CONFIGTEXT", "COPYTOADDONS", "Copyright", "version"}));
    QCOMPARE(stored.value("version").toString(), QStringLiteral("0.9"));
    QCOMPARE(stored.value("Copyright").toString(), QString::fromUtf8(kSettingsCopyright));
    // The default of -1 makes a missing or non-numeric value fail instead of reading as 0.
    QCOMPARE(stored.value("BLEND").toInt(-1), 0);
    QCOMPARE(stored.value("BLENDVALUE").toInt(-1), 255);
    QCOMPARE(stored.value("COPYTOADDONS").toInt(-1), 0);
    QCOMPARE(stored.value("BACKUPS").toInt(-1), 1);
    QCOMPARE(stored.value("CONFIGTEXT").toInt(-1), 0);
    // CheckBox4 is tied to CONFIGTEXT, which closeWritesTheFourNumbers shows by round-tripping it.
    QVERIFY(!form.CheckBox4->isChecked());
    QVERIFY(desktop.events.isEmpty());
}

void SettingsStoreTest::secondStartLoadsWhatTheFirstClosed()
{
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    {
        // The inner scope destroys the first window before the second starts, so the second reads
        // only what the first close wrote.
        TForm1 first;
        first.FormCreate();
        first.show();
        first.close();
    }
    const QByteArray afterFirst = folders.ReadSettings();
    TForm1 second;
    second.FormCreate();
    QCOMPARE(StateOf(second), kInitial);
    QVERIFY(desktop.events.isEmpty());
    second.show();
    second.close();
    // Parsed objects are compared, so formatting and key order in the file do not matter.
    QCOMPARE(StoredValues(folders), QJsonDocument::fromJson(afterFirst).object());
}

void SettingsStoreTest::closeWritesTheFourNumbers()
{
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    form.show();
    // Blending is ticked before the bar moves, so the bar is enabled when it is set to 200.
    form.CheckBox1->setChecked(true);
    form.TrackBar1->setValue(200);
    form.CheckBox3->setChecked(false);
    form.CheckBox4->setChecked(true);
    form.close();
    QJsonObject stored = StoredValues(folders);
    QCOMPARE(stored.value("BLEND").toInt(-1), 1);
    QCOMPARE(stored.value("BLENDVALUE").toInt(-1), 200);
    QCOMPARE(stored.value("COPYTOADDONS").toInt(-1), 0);
    QCOMPARE(stored.value("BACKUPS").toInt(-1), 0);
    QCOMPARE(stored.value("CONFIGTEXT").toInt(-1), 1);
    {
        // A new window reads the file back, proving that CONFIGTEXT survives as the tick in
        // CheckBox4.
        TForm1 next;
        next.FormCreate();
        QVERIFY(next.CheckBox4->isChecked());
    }

    // With blending off the bar's position is saved all the same.
    form.show();
    // The same window is shown and closed again, so its second close overwrites the first close's
    // values.
    form.CheckBox1->setChecked(false);
    form.close();
    stored = StoredValues(folders);
    QCOMPARE(stored.value("BLEND").toInt(-1), 0);
    QCOMPARE(stored.value("BLENDVALUE").toInt(-1), 200);
    QVERIFY(desktop.events.isEmpty());
}

void SettingsStoreTest::missingValueIsCompleteAgainAfterClose()
{
    FreshUserFolders folders;
    // BLENDVALUE is missing, so the load reports it and applies nothing. The close then writes the
    // bar's initial 255, and the next start raises no box.
    folders.WriteSettings(R"({"BLEND": 1, "COPYTOADDONS": 0, "BACKUPS": 1})");
    ScriptedDesktop desktop;
    {
        TForm1 form;
        form.FormCreate();
        QCOMPARE(desktop.applicationErrors, QStringList{"Failed to get data for 'BLENDVALUE'"});
        form.show();
        form.close();
    }
    QCOMPARE(StoredValues(folders).value("BLENDVALUE").toInt(-1), 255);
    desktop.events.clear();
    TForm1 again;
    again.FormCreate();
    QVERIFY(desktop.events.isEmpty());
}

void SettingsStoreTest::keyDeletedWhileRunningIsCreatedAgainAtClose()
{
    FreshUserFolders folders;
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    form.show();
    QVERIFY(QFile::remove(folders.SettingsFile()));
    form.close();
    QCOMPARE(StoredValues(folders).keys(), (QStringList{"BACKUPS", "BLEND", "BLENDVALUE", "CONFIGTEXT", "COPYTOADDONS"}));
    TForm1 next;
    next.FormCreate();
    QCOMPARE(StateOf(next), kInitial);
    QVERIFY(desktop.events.isEmpty());
}

void SettingsStoreTest::unwritableSettingsStillLetTheWindowClose()
{
    FreshUserFolders folders;
    // A folder where the settings file belongs can be neither read nor replaced.
    QVERIFY(QDir().mkpath(folders.SettingsFile()));
    ScriptedDesktop desktop;
    TForm1 form;
    form.FormCreate();
    QCOMPARE(desktop.applicationErrors, QStringList{"Failed to get data for 'BLEND'"});
    QCOMPARE(StateOf(form), kInitial);
    form.show();
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(desktop.applicationErrors,
             (QStringList{"Failed to get data for 'BLEND'", "Failed to set data for 'BLEND'"}));
}

void SettingsStoreTest::damagedFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<bool>("nameTaken");  // an earlier damaged file holds the name of this second
    QTest::newRow("not JSON") << QByteArray("BLEND=1\n") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("cut off") << QByteArray(R"({"BLEND": 1, "BLENDVAL)") << false;
    // An array is valid JSON but not an object, and it counts as damaged as well.
    QTest::newRow("an array") << QByteArray("[0, 255, 0, 1]") << false;
    // Bytes that are not JSON, for the case where the aside name is already taken.
    QTest::newRow("not JSON, name taken") << QByteArray("\xff\xfe\x00BLEND") << true;
}

void SettingsStoreTest::damagedFileIsSetAside()
{
    QFETCH(QByteArray, damaged);
    QFETCH(bool, nameTaken);
    FreshUserFolders folders;
    folders.WriteSettings(damaged);
    const QString settingsFile = folders.SettingsFile();
    QStringList earlier;
    if (nameTaken) {
        // Every second the start below may fall in.
        const QDateTime now = QDateTime::currentDateTime();
        // Files are made for five seconds in a row, starting now, so the plain aside name is taken
        // in whichever of them the start lands. For example, a start at 12:00:03 finds names up to
        // 120007 already used and must add "-2".
        for (int s = 0; s < 5; ++s) {
            // This format matches the \d{8}-\d{6} part that the name pattern checks later.
            earlier << settingsFile + ".damaged-" + now.addSecs(s).toString("yyyyMMdd-HHmmss");
            QFile file(earlier.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier");
        }
    }
    ScriptedDesktop desktop;
    {
        TForm1 form;
        form.FormCreate();

        // Told once, with the full name of the kept file.
        QCOMPARE(desktop.events.size(), 1);
        const QRegularExpression notice("^application error: The settings file is damaged and was set aside as "
                                        "(.*); the default settings are used\\.$");
        const QRegularExpressionMatch match = notice.match(desktop.events.front());
        QVERIFY2(match.hasMatch(), qPrintable(desktop.events.front()));
        const QString aside = match.captured(1);
        // The "-2" suffix is expected only when the plain name was taken.
        const QRegularExpression name("\\.damaged-\\d{8}-\\d{6}" + QString(nameTaken ? "-2" : "") + "$");
        QVERIFY2(aside.startsWith(settingsFile + ".damaged-") && name.match(aside).hasMatch(), qPrintable(aside));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The files made earlier must keep their contents; the new aside file does not overwrite
        // them.
        for (const QString& path : earlier) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("earlier"));
        }

        // The start goes on as a first start.
        QCOMPARE(StateOf(form), kInitial);
        QCOMPARE(StoredValues(folders).keys(),
                 (QStringList{"BACKUPS", "BLEND", "BLENDVALUE", "CONFIGTEXT", "COPYTOADDONS", "Copyright", "version"}));
        form.show();
        form.CheckBox3->setChecked(false);
        form.close();
    }
    // The close adds no box, and the next start loads the unticked backups without complaint.
    QCOMPARE(desktop.events.size(), 1);
    QCOMPARE(StoredValues(folders).value("BACKUPS").toInt(-1), 0);
    TForm1 next;
    next.FormCreate();
    QCOMPARE(desktop.events.size(), 1);
    QVERIFY(!next.CheckBox3->isChecked());
}

void SettingsStoreTest::addonsFolderIsStoredAsGiven()
{
    FreshUserFolders folders;
    // With no file, the folder reads back as an empty string.
    QCOMPARE(ReadAddonsFolder(Settings()), std::string());
    const std::string folder = "/media/Gäste Platte/OFP/Addons";
    WriteAddonsFolder(Settings(), folder);
    QCOMPARE(ReadAddonsFolder(Settings()), folder);
    // Reading and writing through Settings() without a window stores only this key. No defaults
    // are added, and the spaced, non-ASCII path comes back byte for byte.
    QCOMPARE(StoredValues(folders).keys(), QStringList{"ADDONSFOLDER"});
}

QTEST_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
