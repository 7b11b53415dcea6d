#include "app/settings_store.h"

#include "app/application_error.h"
#include "app/settings_key.h"
#include "app/unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace tarnwell {

namespace {

struct StoredSettings {
    std::uint8_t blend;
    std::uint8_t blendValue;
    std::uint8_t copyToAddons;
    std::uint8_t backups;
};

// Only the low 8 bits of a stored number count.
std::uint8_t LowByte(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

void WriteDefaults()
{
    const auto key = Settings().OpenForWriting();
    key->WriteText("version", kSettingsVersion);
    key->WriteText("Copyright", kSettingsCopyright);
    key->WriteNumber("BLEND", 0);
    key->WriteNumber("BLENDVALUE", 255);
    key->WriteNumber("COPYTOADDONS", 0);
    key->WriteNumber("BACKUPS", 1);
}

StoredSettings ReadStored()
{
    const auto key = Settings().OpenForReading();
    StoredSettings stored{};
    stored.blend = LowByte(key->ReadNumber("BLEND"));
    stored.blendValue = LowByte(key->ReadNumber("BLENDVALUE"));
    stored.copyToAddons = LowByte(key->ReadNumber("COPYTOADDONS"));
    stored.backups = LowByte(key->ReadNumber("BACKUPS"));
    return stored;
}

void WriteFlag(const char* name, bool enabled)
{
    Settings().OpenForWriting()->WriteNumber(name, enabled ? 1 : 0);
}

}  // namespace

void LoadSettings()
{
    // A settings file that cannot be understood would make every start and
    // every close fail: it is kept under a new name, the user is told once,
    // and the program goes on as on a first start.
    if (const std::optional<std::string> aside = Settings().SetAsideDamaged())
        ShowApplicationError("The settings file is damaged and was set aside as " + *aside +
                             "; the default settings are used");
    if (!Settings().KeyExists()) {
        // First start: the controls' initial states already agree with the
        // defaults.
        WriteDefaults();
        return;
    }
    const StoredSettings stored = ReadStored();  // throws before any control changes

    TForm1& form = *Form1;
    form.TrackBar1->setValue(stored.blendValue);  // clamped into 102..255
    if (stored.blend == 1) {
        form.SetAlphaBlendValue(stored.blendValue);
        form.SetAlphaBlend(true);
        form.CheckBox1->setChecked(true);  // CheckBox1Click sets the level from the bar again
        form.TrackBar1->setEnabled(true);
        form.Label16->setVisible(true);
    } else {
        form.CheckBox1->setChecked(false);
        form.TrackBar1->setEnabled(false);
        form.Label16->setVisible(false);
    }
    if (stored.copyToAddons == 1) {
        form.CheckBox2->setChecked(true);  // may ask for the folder; a cancel unticks it again
        const bool on = form.CheckBox2->isChecked();
        form.Button7->setEnabled(on);
        form.Edit3->setEnabled(on);
    } else {
        form.CheckBox2->setChecked(false);
        form.Button7->setEnabled(false);
        form.Edit3->setEnabled(false);
    }
    form.CheckBox3->setChecked(stored.backups == 1);
}

std::string ReadAddonsFolder()
{
    return Settings().OpenForReading()->ReadText("ADDONSFOLDER").value_or(std::string());
}

void WriteAddonsFolder(const std::string& folder)
{
    Settings().OpenForWriting()->WriteText("ADDONSFOLDER", folder);
}

void SaveBlendSettings(bool enabled, std::uint8_t level)
{
    const auto key = Settings().OpenForWriting();
    key->WriteNumber("BLEND", enabled ? 1 : 0);
    key->WriteNumber("BLENDVALUE", level);
}

void SaveCopyToAddons(bool enabled)
{
    WriteFlag("COPYTOADDONS", enabled);
}

void SaveBackups(bool enabled)
{
    WriteFlag("BACKUPS", enabled);
}

}  // namespace tarnwell
