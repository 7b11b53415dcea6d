// The window's logic driven through a window of plain values and a scripted
// desktop: settings, transparency, the three commands with their dialogs and
// refusals, cancels, a close during a run, drops and start paths.

#include "app/form_logic.h"
#include "config/config.h"
#include "commands/patch.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/scripted_form.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell {
namespace {

using test::Exists;
using test::FakeControls;
using test::MemorySettings;
using test::NativePath;
using test::ReadFile;
using test::ScriptedFormDesktop;
using test::TempFolder;
using test::WriteFile;

class FormLogicTest : public ::testing::Test {
protected:
    void SetUp() override { CancelFlag.store(0); }

    // A form over the given settings, created as at start-up.
    FormLogic& Start()
    {
        form_ = std::make_unique<FormLogic>(controls, desktop, settings);
        form_->FormCreate();
        return *form_;
    }

    void StoreNumbers(std::uint32_t blend, std::uint32_t level, std::uint32_t copy, std::uint32_t backups)
    {
        settings.exists = true;
        settings.values["BLEND"] = {false, blend, {}};
        settings.values["BLENDVALUE"] = {false, level, {}};
        settings.values["COPYTOADDONS"] = {false, copy, {}};
        settings.values["BACKUPS"] = {false, backups, {}};
    }

    // The display hands events to the window at most every few milliseconds,
    // and a run over a fast disk may be over before a second pump is due.
    // A test acts at the first pump of a run, during the folder's scan, which
    // comes at the run's first report once this long has passed since the
    // last pump of the run before.
    static void WaitForTheFirstPump() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    std::string Path(const std::string& relative) const { return NativePath(temp / relative); }

    // A folder of two files, and its archive made by the window's Pack.
    std::string MakeArchive(FormLogic& form, const std::string& name)
    {
        WriteFile(temp / (name + "/config.cpp"), "class CfgPatches {};");
        WriteFile(temp / (name + "/data/tank.paa"), "old tank");
        desktop.folderAnswers.push_back(Path(name));
        desktop.fileAnswers.push_back(Path(name + ".pbo"));
        form.Button1Click();
        return Path(name + ".pbo");
    }

    TempFolder temp;
    FakeControls controls;
    ScriptedFormDesktop desktop;
    MemorySettings settings;

private:
    std::unique_ptr<FormLogic> form_;
};

TEST_F(FormLogicTest, FirstStartWritesTheDefaultsAndKeepsTheLayoutStates)
{
    Start();
    EXPECT_EQ(settings.values["version"].text, "0.9");
    EXPECT_EQ(settings.values["BLEND"].number, 0u);
    EXPECT_EQ(settings.values["BLENDVALUE"].number, 255u);
    EXPECT_EQ(settings.values["COPYTOADDONS"].number, 0u);
    EXPECT_EQ(settings.values["BACKUPS"].number, 1u);
    EXPECT_EQ(settings.values["CONFIGTEXT"].number, 0u);
    EXPECT_FALSE(settings.values.count("ADDONSFOLDER"));
    EXPECT_EQ(controls.Text(Ctl::Form1), "Tarnwell v0.9 beta");
    EXPECT_EQ(controls.Text(Ctl::Label1), "Tarnwell v0.9 beta");
    EXPECT_FALSE(controls.Visible(Ctl::Label16));
    EXPECT_FALSE(controls.Enabled(Ctl::TrackBar1));
    EXPECT_TRUE(controls.Checked(Ctl::CheckBox3));
    EXPECT_FALSE(controls.Checked(Ctl::CheckBox4));
    EXPECT_EQ(controls.opacity, 255);
    EXPECT_TRUE(desktop.events.empty());
}

TEST_F(FormLogicTest, StoredTransparencyIsLoadedClampedToTheBar)
{
    struct Case {
        std::uint32_t blend, level;
        bool on;
        int position;
        const char* percentage;
    };
    const Case cases[] = {
        {1, 180, true, 180, "71 %"}, {1, 50, true, 102, "40 %"},   {1, 300, true, 102, "40 %"},
        {257, 255, true, 255, "100 %"}, {2, 180, false, 180, ""}, {0, 200, false, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blend) + "/" + std::to_string(c.level));
        controls = FakeControls();
        StoreNumbers(c.blend, c.level, 0, 1);
        FormLogic& form = Start();
        EXPECT_EQ(controls.Checked(Ctl::CheckBox1), c.on);
        EXPECT_EQ(controls.trackPosition, c.position);
        EXPECT_EQ(controls.Enabled(Ctl::TrackBar1), c.on);
        EXPECT_EQ(controls.Visible(Ctl::Label16), c.on);
        EXPECT_EQ(controls.layered, c.on);
        EXPECT_EQ(controls.opacity, c.on ? c.position : 255);
        EXPECT_EQ(form.AlphaBlend(), c.on);
        if (c.on) {
            EXPECT_EQ(controls.Text(Ctl::Label16), c.percentage);
        }
    }
}

// The folder picker's answer as the commands get it, and the paths they keep.
TEST(PathForms, PickerFormIsFullWithNoTrailingSeparatorButARoots)
{
    struct Case {
        const char* answer;
        const char* kept;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\Data\\", "C:\\Data"},
        {"C:/Data/Addons", "C:\\Data\\Addons"},
        {"C:\\Error", "C:\\Error"},
        {"C:\\My Addons\\.\\x\\..", "C:\\My Addons"},
        // Letters of the system's code page (here the Western one, 1252) as
        // they are: not read as UTF-8.
        {"C:\\Mein \xd6rdner \xe4\\panzer \xfc\\", "C:\\Mein \xd6rdner \xe4\\panzer \xfc"},
    };
#else
    const Case cases[] = {
        {"/", "/"},
        {"/srv/Data", "/srv/Data"},
        {"/srv/Data/", "/srv/Data"},
        {"/Error", "/Error"},  // a folder named as the picker's cancel is still a full path
        {"/srv/My Addons/./x/..", "/srv/My Addons"},
        {"/srv/Mein \xc3\x96rdner/panzer \xc3\xbc/", "/srv/Mein \xc3\x96rdner/panzer \xc3\xbc"},
        {"/srv/\xd6/x/..", "/srv/\xd6"},  // bytes that are no UTF-8
    };
#endif
    for (const Case& c : cases)
        EXPECT_EQ(PickerFormOf(c.answer), c.kept) << c.answer;
}

TEST(PathForms, KeptPathsAreCutTo255BytesNeverInsideACharacter)
{
    struct Case {
        std::string path;
        std::size_t keptBytes;
    };
    const Case cases[] = {
        {"/srv/a", 6},
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(254, 'a') + "\xC3\xA4", 254},  // the two-byte character across the cut is left out whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortPathString(c.path), c.path.substr(0, c.keptBytes)) << c.path.size();
}

TEST_F(FormLogicTest, PercentageText)
{
    const std::pair<int, const char*> cases[] = {{102, "40 %"}, {103, "40 %"}, {104, "41 %"}, {127, "50 %"},
                                                 {128, "50 %"}, {200, "78 %"}, {254, "100 %"}, {255, "100 %"}};
    for (const auto& [position, text] : cases)
        EXPECT_EQ(PercentageText(position), text) << position;
}

TEST_F(FormLogicTest, TransparencyFollowsTheBoxAndTheBar)
{
    FormLogic& form = Start();
    controls.SetChecked(Ctl::CheckBox1, true);
    form.CheckBox1Click();
    EXPECT_TRUE(controls.layered);
    EXPECT_EQ(controls.opacity, 255);
    EXPECT_EQ(controls.Text(Ctl::Label16), "100 %");
    form.SetTrackBarPosition(0);  // clamped
    EXPECT_EQ(controls.trackPosition, 102);
    EXPECT_EQ(controls.opacity, 102);
    EXPECT_EQ(controls.Text(Ctl::Label16), "40 %");
    controls.SetChecked(Ctl::CheckBox1, false);
    form.CheckBox1Click();
    EXPECT_FALSE(controls.layered);
    EXPECT_EQ(controls.opacity, 255);
    EXPECT_FALSE(controls.Visible(Ctl::Label16));
    EXPECT_FALSE(controls.Enabled(Ctl::TrackBar1));
    // The bar moved while blending is off changes nothing; ticking again
    // restores the bar's level.
    form.SetTrackBarPosition(200);
    EXPECT_EQ(controls.opacity, 255);
    form.SetChecked(Ctl::CheckBox1, true);
    EXPECT_EQ(controls.opacity, 200);
    EXPECT_EQ(controls.Text(Ctl::Label16), "78 %");
}

TEST_F(FormLogicTest, RestartKeepsTheSettings)
{
    FormLogic& form = Start();
    form.SetChecked(Ctl::CheckBox1, true);
    form.SetTrackBarPosition(180);
    controls.SetChecked(Ctl::CheckBox3, false);
    controls.SetChecked(Ctl::CheckBox4, true);
    EXPECT_TRUE(form.FormClose());
    EXPECT_EQ(settings.values["BLEND"].number, 1u);
    EXPECT_EQ(settings.values["BLENDVALUE"].number, 180u);
    EXPECT_EQ(settings.values["BACKUPS"].number, 0u);
    EXPECT_EQ(settings.values["CONFIGTEXT"].number, 1u);

    controls = FakeControls();
    Start();
    EXPECT_TRUE(controls.Checked(Ctl::CheckBox1));
    EXPECT_EQ(controls.trackPosition, 180);
    EXPECT_EQ(controls.opacity, 180);
    EXPECT_FALSE(controls.Checked(Ctl::CheckBox3));
    EXPECT_TRUE(controls.Checked(Ctl::CheckBox4));
}

// Settings written before the config box existed lack its value: the box
// starts unticked, without an error, and the close writes the value.
TEST_F(FormLogicTest, TheConfigBoxLoadsOnlyAStoredOne)
{
    struct Case {
        const char* name;
        std::optional<MemorySettings::Value> stored;
        bool checked;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"1", MemorySettings::Value{false, 1, {}}, true},
        {"257", MemorySettings::Value{false, 257, {}}, true},
        {"2", MemorySettings::Value{false, 2, {}}, false},
        {"a text", MemorySettings::Value{true, 0, "1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls = FakeControls();
        desktop = ScriptedFormDesktop();
        StoreNumbers(0, 255, 0, 1);
        settings.values.erase("CONFIGTEXT");
        if (c.stored)
            settings.values["CONFIGTEXT"] = *c.stored;
        FormLogic& form = Start();
        EXPECT_EQ(controls.Checked(Ctl::CheckBox4), c.checked);
        EXPECT_TRUE(desktop.applicationErrors.empty());
        EXPECT_TRUE(controls.Checked(Ctl::CheckBox3));  // the others load as ever
        EXPECT_TRUE(form.FormClose());
        EXPECT_EQ(settings.values["CONFIGTEXT"].number, c.checked ? 1u : 0u);
    }
}

TEST_F(FormLogicTest, ALoadErrorLeavesEveryControlAsItWasAndTheWindowStillComesUp)
{
    StoreNumbers(1, 180, 1, 0);
    settings.values.erase("BLENDVALUE");
    Start();
    ASSERT_EQ(desktop.applicationErrors, std::vector<std::string>{"Failed to get data for 'BLENDVALUE'"});
    EXPECT_FALSE(controls.Checked(Ctl::CheckBox1));
    EXPECT_TRUE(controls.Checked(Ctl::CheckBox3));
    EXPECT_EQ(controls.Text(Ctl::Form1), "Tarnwell v0.9 beta");
}

TEST_F(FormLogicTest, AFailedSaveIsShownAndTheWindowClosesAnyway)
{
    FormLogic& form = Start();
    settings.failWrites = "COPYTOADDONS";
    EXPECT_TRUE(form.FormClose());
    EXPECT_EQ(desktop.applicationErrors, std::vector<std::string>{"Failed to set data for 'COPYTOADDONS'"});
}

TEST_F(FormLogicTest, OfferingTheAddonsFolderAsksForOneWhenNoneIsStored)
{
    // Stored as on, no folder: the message and the picker come at start-up;
    // a cancel switches the offer off again.
    StoreNumbers(0, 255, 1, 1);
    FormLogic& form = Start();
    EXPECT_EQ(desktop.events,
              (std::vector<std::string>{"message: You must select correct addons folder.",
                                        "picker: Please specify a directory"}));
    EXPECT_FALSE(controls.Checked(Ctl::CheckBox2));
    EXPECT_FALSE(controls.Enabled(Ctl::Button7));
    EXPECT_FALSE(controls.Enabled(Ctl::Edit3));
    EXPECT_FALSE(settings.values.count("ADDONSFOLDER"));

    // Ticked by the user with a folder chosen: stored and shown.
    desktop.folderAnswers.push_back(Path("Addons"));
    form.SetChecked(Ctl::CheckBox2, true);
    EXPECT_EQ(settings.values["ADDONSFOLDER"].text, Path("Addons"));
    EXPECT_EQ(controls.Text(Ctl::Edit3), Path("Addons"));
    EXPECT_TRUE(controls.Enabled(Ctl::Button7));

    // With a folder stored: no question. "Change" with a cancel keeps it.
    form.SetChecked(Ctl::CheckBox2, false);
    desktop.events.clear();
    form.SetChecked(Ctl::CheckBox2, true);
    EXPECT_TRUE(desktop.events.empty());
    form.Button7Click();
    EXPECT_EQ(settings.values["ADDONSFOLDER"].text, Path("Addons"));
    // A chosen path is kept to its first 255 bytes.
    desktop.folderAnswers.push_back(std::string(300, 'a'));
    form.Button7Click();
    EXPECT_EQ(settings.values["ADDONSFOLDER"].text, std::string(255, 'a'));
}

TEST_F(FormLogicTest, PackAsksWhereToSaveAndWritesTheArchive)
{
    FormLogic& form = Start();
    WriteFile(temp / "tanks/config.cpp", "class CfgPatches {};");
    desktop.folderAnswers.push_back(Path("tanks"));
    desktop.fileAnswers.push_back(Path("out/tanks"));  // typed without ".pbo"
    std::filesystem::create_directories(Path("out"));
    bool disabledDuringRun = false;
    controls.onPump = [&](int) { disabledDuringRun = !controls.Enabled(Ctl::Button1) && !controls.Enabled(Ctl::Button6); };
    form.Button1Click();

    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    const FileRequest& request = desktop.fileDialogs[0].request;
    EXPECT_EQ(desktop.fileDialogs[0].dialog, "SaveDialog1");
    EXPECT_EQ(request.folder, NativePath(temp.Path()));
    EXPECT_EQ(request.name, "tanks.pbo");
    EXPECT_EQ(request.filter, "PBO files (*.pbo)");
    EXPECT_EQ(request.defaultExtension, "pbo");
    EXPECT_FALSE(request.askOverwrite);  // backups on: the old archive becomes the ".bak"
    EXPECT_TRUE(Exists(temp / "out/tanks.pbo"));
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(controls.Enabled(Ctl::Button1));
    EXPECT_TRUE(controls.Visible(Ctl::ResultString1));
    EXPECT_EQ(controls.Text(Ctl::ResultString1).rfind("Packed files: 1", 0), 0u);
    EXPECT_FALSE(controls.Visible(Ctl::StatusString1));

    // Backups off: the dialog asks before it takes an existing name; the
    // offer on: it starts in the addons folder.
    controls.SetChecked(Ctl::CheckBox3, false);
    settings.values["ADDONSFOLDER"] = {true, 0, Path("out")};
    controls.SetChecked(Ctl::CheckBox2, true);
    desktop.folderAnswers.push_back(Path("tanks"));
    form.Button1Click();
    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_TRUE(desktop.fileDialogs[1].request.askOverwrite);
    EXPECT_EQ(desktop.fileDialogs[1].request.folder, Path("out"));
}

TEST_F(FormLogicTest, RefusalsChangeNothing)
{
    FormLogic& form = Start();
#ifdef _WIN32
    const std::string root = "C:\\";
#else
    const std::string root = "/";
#endif
    desktop.folderAnswers = {root, root};
    form.Button1Click();
    form.Button4Click();
    form.Button6Click();  // nothing listed
    WriteFile(temp / "new/a.txt", "a");
    desktop.folderAnswers = {Path("new")};
    form.Button4Click();
    form.Button6Click();  // no archive
    EXPECT_EQ(desktop.errorBoxes,
              (std::vector<std::string>{"You can't pack root directory!", "You can't select root directory!",
                                        "Nothing to patch!", "You must select file for patching!"}));
    EXPECT_TRUE(desktop.fileDialogs.empty());
    EXPECT_EQ(controls.list, std::vector<std::string>{"a.txt"});
}

// The Settings tab's config box: Unpack writes binarized entries as text,
// config.bin as config.cpp; what stays as stored is told after the run.
TEST_F(FormLogicTest, UnpackWritesBinarizedConfigsAsTextWhenTheBoxIsTicked)
{
    const config::ConfigFile tree =
        config::ReadText("class CfgPatches\n{\n\tclass tanks\n\t{\n\t\tunits[] = {\"tank\"};\n\t};\n};\n", "x");
    const std::string rap = config::WriteRap(tree, config::RapGeneration::Later);
    const std::string text = config::WriteText(tree);
    const std::string broken = rap.substr(0, rap.size() / 2);
    struct Case {
        const char* name;
        bool ticked;
        test::PboBuilder archive;
        std::vector<std::pair<std::string, std::string>> files;  // path below the folder, bytes
        std::vector<std::string> absent;
        std::vector<std::string> noteParts;  // in the one message box after the run
    };
    const Case cases[] = {
        {"ticked", true,
         test::PboBuilder().Entry("config.bin", rap).Entry("data\\mission.sqm", rap).Entry("data\\t.paa", "paa").End(),
         {{"config.cpp", text}, {"data/mission.sqm", text}, {"data/t.paa", "paa"}}, {"config.bin"}, {}},
        {"unticked", false, test::PboBuilder().Entry("config.bin", rap).End(), {{"config.bin", rap}}, {"config.cpp"}, {}},
        {"config.cpp beside", true,
         test::PboBuilder().Entry("Config.bin", rap).Entry("config.cpp", "class A {};").Entry("m.sqm", rap).End(),
         {{"Config.bin", rap}, {"config.cpp", "class A {};"}, {"m.sqm", text}}, {},
         {"Config.bin kept as stored", "config.cpp"}},
        {"does not read", true, test::PboBuilder().Entry("config.bin", broken).Entry("a.rvmat", rap).End(),
         {{"config.bin", broken}, {"a.rvmat", text}}, {"config.cpp"}, {"config.bin kept as stored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls = FakeControls();
        desktop = ScriptedFormDesktop();
        FormLogic& form = Start();
        controls.SetChecked(Ctl::CheckBox4, c.ticked);
        std::filesystem::remove_all(Path("a"));
        WriteFile(temp / "a.pbo", c.archive.Bytes());
        desktop.fileAnswers.push_back(Path("a.pbo"));
        form.Button2Click();
        EXPECT_TRUE(desktop.applicationErrors.empty());
        for (const auto& [path, bytes] : c.files)
            EXPECT_EQ(ReadFile(temp / ("a/" + path)), bytes) << path;
        for (const std::string& path : c.absent)
            EXPECT_FALSE(Exists(temp / ("a/" + path))) << path;
        if (c.noteParts.empty()) {
            EXPECT_TRUE(desktop.messages.empty());
        } else {
            ASSERT_EQ(desktop.messages.size(), 1u);
            for (const std::string& part : c.noteParts)
                EXPECT_NE(desktop.messages[0].find(part), std::string::npos) << part;
        }
    }
}

TEST_F(FormLogicTest, UnpackAsksBeforeItReplacesAnythingButAnEmptyFolder)
{
    FormLogic& form = Start();
    const std::string archive = MakeArchive(form, "tanks");
    // "tanks" holds the sources: the question, answered Cancel, keeps them.
    WriteFile(temp / "tanks/notes.txt", "my notes");
    desktop.fileAnswers.push_back(archive);
    form.Button2Click();
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_NE(desktop.questions[0].find(Path("tanks")), std::string::npos);
    EXPECT_EQ(ReadFile(temp / "tanks/notes.txt"), "my notes");
    EXPECT_EQ(desktop.fileDialogs.back().request.folder, "");

    // Replace: the folder holds the archive's files only.
    desktop.fileAnswers.push_back(archive);
    desktop.replaceAnswers.push_back(true);
    form.Button2Click();
    EXPECT_FALSE(Exists(temp / "tanks/notes.txt"));
    EXPECT_EQ(ReadFile(temp / "tanks/data/tank.paa"), "old tank");
    EXPECT_EQ(controls.Text(Ctl::ResultString1).rfind("Unpacked files: 2", 0), 0u);
    // The open dialog starts where the last archive was chosen.
    EXPECT_EQ(desktop.fileDialogs.back().request.folder, NativePath(temp.Path()));

    // No folder, or an empty one: no question.
    std::filesystem::remove_all(Path("tanks"));
    std::filesystem::create_directories(Path("tanks"));
    desktop.fileAnswers.push_back(archive);
    form.Button2Click();
    EXPECT_EQ(desktop.questions.size(), 2u);
    EXPECT_TRUE(Exists(temp / "tanks/config.cpp"));

    // A file where the folder goes is asked about as well; Cancel keeps it.
    std::filesystem::remove_all(Path("tanks"));
    WriteFile(temp / "tanks", "a file of the user's");
    desktop.fileAnswers.push_back(archive);
    form.Button2Click();
    ASSERT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[2], ReplaceFolderQuestion(Path("tanks"), archive));
    EXPECT_EQ(ReadFile(temp / "tanks"), "a file of the user's");
}

TEST_F(FormLogicTest, AFailedRunHidesItsLinesAndTheBoxNamesTheFile)
{
    FormLogic& form = Start();
    WriteFile(temp / "broken.pbo", "not an archive at all, and rather short");
    desktop.fileAnswers.push_back(Path("broken.pbo"));
    form.RunHandler([&] { form.Button2Click(); });  // as the window runs every handler
    // Said as what it is, not as the read that failed.
    EXPECT_EQ(desktop.applicationErrors, std::vector<std::string>{"Not a PBO archive, or damaged: " + Path("broken.pbo") + "."});
    EXPECT_FALSE(controls.Visible(Ctl::StatusString1));
    EXPECT_FALSE(controls.Visible(Ctl::ResultString1));
    EXPECT_TRUE(controls.Enabled(Ctl::Button2));
    EXPECT_FALSE(form.OperationRunning());

    // A file that vanished between the dialog and the run.
    desktop.fileAnswers.push_back(Path("gone.pbo"));
    form.RunHandler([&] { form.Button2Click(); });
    ASSERT_EQ(desktop.applicationErrors.size(), 2u);
    EXPECT_EQ(desktop.applicationErrors[1], "File not found.\n" + Path("gone.pbo"));
}

// An unpack that meets the damage of a cut archive: where no folder stood,
// the entries before the damage stay, and the box says so with their count;
// a folder of the user's stays as it was, and nothing more is said.
TEST_F(FormLogicTest, ACutArchiveSaysWhatTheFolderHolds)
{
    FormLogic& form = Start();
    const std::string whole =
        test::PboBuilder().Entry("a.txt", "aaaa").Entry("data\\b.txt", "bb").Entry("c.txt", "cccc").End().Bytes();
    WriteFile(temp / "cut.pbo", whole.substr(0, whole.size() - 2));
    const std::string error = "Read beyond end of file for entry c.txt in " + Path("cut.pbo");
    const struct {
        const char* what;
        bool folderBefore;
        std::string shown;
        const char* tree;
    } cases[] = {
        {"no folder before", false,
         error + "; the folder " + Path("cut") + " holds only what was unpacked before the damage: 2 entries.",
         "a.txt = 4:aaaa\ndata/b.txt = 2:bb\n"},
        {"the user's folder", true, error + ".", "notes.txt = 2:my\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder::Remove(Path("cut"));
        if (c.folderBefore)
            WriteFile(temp / "cut/notes.txt", "my");
        desktop.applicationErrors.clear();
        desktop.fileAnswers.push_back(Path("cut.pbo"));
        desktop.replaceAnswers.push_back(true);  // asked only about the user's folder
        form.RunHandler(&FormLogic::Button2Click);
        desktop.replaceAnswers.clear();
        EXPECT_EQ(desktop.applicationErrors, std::vector<std::string>{c.shown});
        EXPECT_EQ(test::DescribeTree(Path("cut")), c.tree);
    }
}

// The bar tells how a run ended: full after one that worked, however the
// last block fell, and empty after a failed or cancelled one, never a level
// left from a run that did not finish.
TEST_F(FormLogicTest, TheBarEndsFullAfterARunThatWorkedAndEmptyAfterAnyOther)
{
    FormLogic& form = Start();
    // 8,193 bytes: the last block leaves a total that is no multiple of 5.
    WriteFile(temp / "tanks/big.bin", std::string(8193, 'b'));
    const auto bar = [&](Ctl progress) { return std::make_pair(controls.progress[progress], controls.progressMax[progress]); };
    const auto full = [&](Ctl progress) { return std::make_pair(controls.progressMax[progress], controls.progressMax[progress]); };
    const auto empty = [&](Ctl progress) { return std::make_pair(0, controls.progressMax[progress]); };

    desktop.folderAnswers.push_back(Path("tanks"));
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    form.Button1Click();
    EXPECT_EQ(bar(Ctl::ProgressBar1), full(Ctl::ProgressBar1)) << "pack";
    EXPECT_GT(controls.progressMax[Ctl::ProgressBar1], 1);

    // Cut inside its last entry: the first is written, then the error.
    const std::string archive = ReadFile(temp / "tanks.pbo");
    WriteFile(temp / "cut.pbo", archive.substr(0, archive.size() - 1));
    desktop.fileAnswers.push_back(Path("cut.pbo"));
    form.RunHandler(&FormLogic::Button2Click);
    ASSERT_EQ(desktop.applicationErrors.size(), 1u);
    EXPECT_EQ(bar(Ctl::ProgressBar1), empty(Ctl::ProgressBar1)) << "failed unpack";

    std::filesystem::remove_all(Path("tanks"));
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    form.Button2Click();
    EXPECT_EQ(bar(Ctl::ProgressBar1), full(Ctl::ProgressBar1)) << "unpack";

    controls.onPump = [&](int) { form.Button3Click(); };
    WaitForTheFirstPump();
    desktop.folderAnswers.push_back(Path("tanks"));
    desktop.fileAnswers.push_back(Path("other.pbo"));
    form.Button1Click();
    controls.onPump = nullptr;
    ASSERT_EQ(controls.Text(Ctl::ResultString1), "Packing canceled");
    EXPECT_EQ(bar(Ctl::ProgressBar1), empty(Ctl::ProgressBar1)) << "cancelled pack";

    // The patch tab's bar, after a patch and after one with nothing to do.
    WriteFile(temp / "new/big.bin", std::string(8193, 'n'));
    desktop.folderAnswers.push_back(Path("new"));
    form.Button4Click();
    desktop.fileAnswers.push_back(Path("tanks.pbo"));
    form.Button5Click();
    form.Button6Click();
    ASSERT_EQ(controls.Text(Ctl::ResultString2), "Pbo successfully patched");
    EXPECT_EQ(bar(Ctl::ProgressBar2), full(Ctl::ProgressBar2)) << "patch";
    EXPECT_EQ(bar(Ctl::ProgressBar1), empty(Ctl::ProgressBar1)) << "the other tab's bar";
    // A folder that holds only the archive: it is never taken from there.
    WriteFile(temp / "only/tanks.pbo", ReadFile(temp / "tanks.pbo"));
    desktop.folderAnswers.push_back(Path("only"));
    form.Button4Click();
    desktop.fileAnswers.push_back(Path("only/tanks.pbo"));
    form.Button5Click();
    form.Button6Click();
    ASSERT_EQ(desktop.errorBoxes, std::vector<std::string>{"Nothing to patch!"});
    EXPECT_EQ(bar(Ctl::ProgressBar2), empty(Ctl::ProgressBar2)) << "nothing to patch";
}

TEST_F(FormLogicTest, PatchReplacesTheChosenFilesAndANewChoiceHidesTheResult)
{
    FormLogic& form = Start();
    const std::string archive = MakeArchive(form, "tanks");
    WriteFile(temp / "new/data/tank.paa", "new tank");
    desktop.folderAnswers.push_back(Path("new"));
    form.Button4Click();
    EXPECT_EQ(controls.Text(Ctl::Edit1), Path("new"));
    EXPECT_EQ(controls.list, std::vector<std::string>{NativePath("data/tank.paa")});
    EXPECT_EQ(controls.Text(Ctl::Label14), "Files: 1");
    EXPECT_EQ(controls.Text(Ctl::Label15), "Size: 8 b");
    desktop.fileAnswers.push_back(archive);
    form.Button5Click();
    EXPECT_EQ(controls.Text(Ctl::Edit2), archive);
    form.Button6Click();
    EXPECT_EQ(controls.Text(Ctl::ResultString2), "Pbo successfully patched");
    EXPECT_TRUE(controls.Visible(Ctl::ResultString2));
    EXPECT_TRUE(Exists(temp / "tanks.pbo.bak"));

    // What the archive holds now, through an unpack.
    std::filesystem::remove_all(Path("tanks"));
    desktop.fileAnswers.push_back(archive);
    form.Button2Click();
    EXPECT_EQ(ReadFile(temp / "tanks/data/tank.paa"), "new tank");
    EXPECT_EQ(ReadFile(temp / "tanks/config.cpp"), "class CfgPatches {};");

    EXPECT_TRUE(desktop.messages.empty());  // nothing merged, nothing to tell

    desktop.fileAnswers.push_back(archive);
    form.Button5Click();
    EXPECT_FALSE(controls.Visible(Ctl::ResultString2));
}

// The patch tab's size is counted in 64 bits: a sparse 3 GiB file reads as
// what it is, not as a negative 32-bit sum.
TEST_F(FormLogicTest, TheListedSizeIsCountedPast2GiB)
{
    FormLogic& form = Start();
    WriteFile(temp / "big/a.txt", "123456789");
    WriteFile(temp / "big/huge.bin", "");
    std::filesystem::resize_file(Path("big/huge.bin"), 3ull << 30);
    desktop.folderAnswers.push_back(Path("big"));
    form.Button4Click();
    EXPECT_EQ(controls.Text(Ctl::Label14), "Files: 2");
    EXPECT_EQ(controls.Text(Ctl::Label15), "Size: 3221225481 b");
}

#ifndef _WIN32
// A folder that cannot be read below the chosen one is told when the folder
// is listed, naming the first one, as Pack would; the list shows the rest.
TEST_F(FormLogicTest, ListingNamesTheFirstFolderItCannotRead)
{
    WriteFile(temp / "new/a.txt", "a");
    WriteFile(temp / "new/locked/x.txt", "x");
    WriteFile(temp / "new/unsearchable/y.txt", "y");
    WriteFile(temp / "new/z.txt", "z");
    ::chmod(Path("new/locked").c_str(), 0000);
    ::chmod(Path("new/unsearchable").c_str(), 0600);  // listable, but its files cannot be reached
    const int result = test::RunUnprivileged(temp.Path(), [&] {
        FormLogic& form = Start();
        desktop.folderAnswers.push_back(Path("new"));
        form.RunHandler(&FormLogic::Button4Click);
        const bool told =
            desktop.applicationErrors == std::vector<std::string>{"File access denied.\n" + Path("new/locked")};
        const bool listed = controls.list == std::vector<std::string>{"a.txt", "z.txt"} &&
                            controls.Text(Ctl::Label14) == "Files: 2" && controls.Enabled(Ctl::Button6);
        return (told ? 0 : 1) + (listed ? 0 : 2);
    });
    ::chmod(Path("new/locked").c_str(), 0700);
    ::chmod(Path("new/unsearchable").c_str(), 0700);
    EXPECT_EQ(result, 0) << "1: not told as expected, 2: not listed as expected";
}
#endif

TEST_F(FormLogicTest, APatchThatMergedDuplicatesSaysSoInAPlainBoxOnceTheRunIsOver)
{
    FormLogic& form = Start();
    WriteFile(temp / "dups.pbo",
              test::PboBuilder().Entry("KEEP.txt", "1").Entry("keep.txt", "2").Entry("Keep.TXT", "3").End().Bytes());
    WriteFile(temp / "new/added.txt", "new");
    desktop.folderAnswers.push_back(Path("new"));
    form.Button4Click();
    desktop.fileAnswers.push_back(Path("dups.pbo"));
    form.Button5Click();
    desktop.events.clear();
    bool runningBehindTheBox = true;
    desktop.onShow = [&](const std::string&) {
        runningBehindTheBox = form.OperationRunning() || !controls.Enabled(Ctl::Button6);
    };
    form.Button6Click();
    EXPECT_EQ(controls.Text(Ctl::ResultString2), "Pbo successfully patched");
    EXPECT_EQ(desktop.messages, std::vector<std::string>{MergedDuplicatesText(2)});
    EXPECT_EQ(desktop.events, std::vector<std::string>{"message: " + MergedDuplicatesText(2)});
    EXPECT_FALSE(runningBehindTheBox);
    EXPECT_TRUE(desktop.errorBoxes.empty());
}

TEST_F(FormLogicTest, AnUnpackThatPassedOverEntriesNamesThemInAPlainBoxOnceTheRunIsOver)
{
    FormLogic& form = Start();
    WriteFile(temp / "odd.pbo",
              test::PboBuilder().Entry("..\\evil.txt", "E").Entry("ok.txt", "ok").Entry("sub\\", "").End().Bytes());
    WriteFile(temp / "fine.pbo", test::PboBuilder().Entry("ok.txt", "ok").End().Bytes());
    bool runningBehindTheBox = true;
    desktop.onShow = [&](const std::string&) {
        runningBehindTheBox = form.OperationRunning() || !controls.Enabled(Ctl::Button2);
    };
    desktop.fileAnswers.push_back(Path("odd.pbo"));
    form.Button2Click();
    EXPECT_EQ(controls.Text(Ctl::ResultString1), "Unpacked files: 1\tTotal size: 2 bytes");
    EXPECT_EQ(desktop.messages, std::vector<std::string>{"Passed over 2 entries whose names give no file inside the "
                                                         "output folder:\n  ..\\evil.txt\n  sub\\"});
    EXPECT_FALSE(runningBehindTheBox);
    EXPECT_TRUE(desktop.errorBoxes.empty());

    // Nothing passed over, nothing told.
    desktop.messages.clear();
    desktop.fileAnswers.push_back(Path("fine.pbo"));
    form.Button2Click();
    EXPECT_EQ(controls.Text(Ctl::ResultString1), "Unpacked files: 1\tTotal size: 2 bytes");
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(FormLogicTest, CancelAndEscStopARunOnEveryTab)
{
    struct Case {
        const char* name;
        Tab tab;
        void (*press)(FormLogic&);
    };
    const Case cases[] = {
        {"Cancel of the Pack/Unpack tab", Tab::PackUnpack, [](FormLogic& f) { f.Button3Click(); }},
        {"Cancel of the patch tab", Tab::PackUnpack, [](FormLogic& f) { f.Button8Click(); }},
        {"Esc on the Pack/Unpack tab", Tab::PackUnpack, [](FormLogic& f) { f.EscapePressed(); }},
        {"Esc on the Settings tab", Tab::Settings, [](FormLogic& f) { f.EscapePressed(); }},
        {"Esc on the About tab", Tab::About, [](FormLogic& f) { f.EscapePressed(); }},
    };
    FormLogic& form = Start();
    for (int i = 0; i < 300; ++i)
        WriteFile(temp / ("big/f" + std::to_string(i) + ".bin"), std::string(20000, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.tab = c.tab;
        int pumps = 0;
        controls.onPump = [&](int) {
            if (++pumps == 1)
                c.press(form);
        };
        WaitForTheFirstPump();
        desktop.folderAnswers.push_back(Path("big"));
        desktop.fileAnswers.push_back(Path("big.pbo"));
        form.Button1Click();
        controls.onPump = nullptr;
        EXPECT_EQ(controls.Text(Ctl::ResultString1), "Packing canceled");
        EXPECT_FALSE(Exists(temp / "big.pbo"));
        EXPECT_TRUE(controls.Enabled(Ctl::Button1));
    }
    // Esc on the Settings tab with no run does not cancel the next one.
    controls.tab = Tab::Settings;
    form.EscapePressed();
    desktop.folderAnswers.push_back(Path("big"));
    desktop.fileAnswers.push_back(Path("big.pbo"));
    form.Button1Click();
    EXPECT_TRUE(Exists(temp / "big.pbo"));
}

TEST_F(FormLogicTest, OneOperationAtATimeAndACloseDuringARunCancelsIt)
{
    FormLogic& form = Start();
    for (int i = 0; i < 300; ++i)
        WriteFile(temp / ("big/f" + std::to_string(i) + ".bin"), std::string(20000, 'x'));
    bool closeAnswer = true;
    controls.onPump = [&](int pump) {
        if (pump != 1)
            return;
        // Nothing else starts while the pack runs, by a click or a drop.
        form.Button2Click();
        form.Button4Click();
        form.Button6Click();
        EXPECT_FALSE(form.AcceptsDrop({Path("big")}));
        form.SetChecked(Ctl::CheckBox3, false);  // the Settings tab stays usable
        closeAnswer = form.FormClose();
    };
    desktop.folderAnswers.push_back(Path("big"));
    desktop.fileAnswers.push_back(Path("big.pbo"));
    form.Button1Click();
    EXPECT_FALSE(closeAnswer);
    EXPECT_EQ(desktop.events.size(), 2u);  // the pack's own picker and dialog
    EXPECT_EQ(settings.values["BACKUPS"].number, 0u);  // saved at the close
    EXPECT_EQ(controls.Text(Ctl::ResultString1), "Packing canceled");
    EXPECT_FALSE(Exists(temp / "big.pbo"));
    EXPECT_EQ(controls.closeRequests, 1);
    settings.values["BACKUPS"].number = 7;
    EXPECT_TRUE(form.FormClose());  // the close that follows the run saves nothing again
    EXPECT_EQ(settings.values["BACKUPS"].number, 7u);
}

TEST_F(FormLogicTest, DropsFollowTheTabShown)
{
    FormLogic& form = Start();
    const std::string archive = MakeArchive(form, "tanks");
    WriteFile(temp / "notes.txt", "x");
    EXPECT_FALSE(form.AcceptsDrop({archive, archive}));
    EXPECT_FALSE(form.AcceptsDrop({Path("notes.txt")}));
    EXPECT_FALSE(form.AcceptsDrop({Path("missing.pbo")}));
    controls.tab = Tab::Settings;
    EXPECT_FALSE(form.AcceptsDrop({archive}));

    controls.tab = Tab::Patch;
    form.DropPaths({Path("tanks") + NativePath("/data/")});
    EXPECT_EQ(controls.Text(Ctl::Edit1), Path("tanks/data"));
    EXPECT_EQ(controls.list.size(), 1u);
    form.DropPaths({archive});
    EXPECT_EQ(controls.Text(Ctl::Edit2), archive);
    EXPECT_EQ(form.PatchTargetFile(), archive);

    // Names beyond ASCII (on Windows in the system's code page) as they are.
    const std::string umlauts = "M\xf6rser \xe4";
    WriteFile(temp / (umlauts + "/a.txt"), "a");
    form.DropPaths({Path(umlauts)});
    EXPECT_EQ(controls.Text(Ctl::Edit1), Path(umlauts));
    EXPECT_EQ(controls.list, std::vector<std::string>{"a.txt"});
    WriteFile(temp / (umlauts + ".pbo"), ReadFile(archive));
    EXPECT_TRUE(form.AcceptsDrop({Path(umlauts + ".pbo")}));
    form.DropPaths({Path(umlauts + ".pbo")});
    EXPECT_EQ(controls.Text(Ctl::Edit2), Path(umlauts + ".pbo"));

    controls.tab = Tab::PackUnpack;
    desktop.fileAnswers.push_back(Path("copy.pbo"));
    form.DropPaths({Path("tanks")});
    EXPECT_EQ(desktop.fileDialogs.back().request.name, "tanks.pbo");
    EXPECT_TRUE(Exists(temp / "copy.pbo"));
    std::filesystem::remove_all(Path("copy"));
    form.DropPaths({Path("copy.pbo")});
    EXPECT_TRUE(Exists(temp / "copy/config.cpp"));
}

TEST_F(FormLogicTest, StartPathsChooseOnThePatchTabAndNameWhatTheyCannotTake)
{
    FormLogic& form = Start();
    const std::string archive = MakeArchive(form, "tanks");
    WriteFile(temp / "notes.txt", "x");
    controls.tab = Tab::About;
    form.OpenStartPaths({Path("missing"), archive, Path("notes.txt"), Path("tanks")});
    EXPECT_EQ(controls.tab, Tab::Patch);
    EXPECT_EQ(controls.Text(Ctl::Edit1), Path("tanks"));
    EXPECT_EQ(controls.Text(Ctl::Edit2), archive);
    EXPECT_EQ(desktop.applicationErrors,
              (std::vector<std::string>{"No such file or folder: " + Path("missing") + ".",
                                        "Neither a folder nor a pbo file: " + Path("notes.txt") + "."}));
}

TEST_F(FormLogicTest, ShortcutAndBanner)
{
    FormLogic& form = Start();
    form.SpeedButton1Click();
    EXPECT_TRUE(desktop.messages.empty());
    desktop.shortcutAnswer.reset();
    form.SpeedButton1Click();
    EXPECT_EQ(desktop.messages, std::vector<std::string>{kDesktopFolderUnknown});
    form.webPage = "https://example.org/";
    form.Image1Click();
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{"https://example.org/"});
    EXPECT_EQ(desktop.messages.size(), 1u);

    // An address the system cannot open is named in a plain box.
    desktop.opensUrls = false;
    form.Image1Click();
    form.OpenLink("mailto:?subject=Tarnwell");
    EXPECT_EQ(desktop.messages, (std::vector<std::string>{kDesktopFolderUnknown, "Could not open https://example.org/",
                                                          "Could not open mailto:?subject=Tarnwell"}));
}

}  // namespace
}  // namespace tarnwell
