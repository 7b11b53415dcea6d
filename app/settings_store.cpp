#include "app/settings_store.h"

#include "app/application_error.h"
#include "app/settings_key.h"
#include "app/json_settings.h"
#include "app/unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace tarnwell {

SettingsBackend& Settings()
{
    static JsonSettingsBackend backend;
    return backend;
}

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
        WriteDefaultSettings(Settings());
        return;
    }
    const StoredSettings stored = ReadStoredSettings(Settings());  // throws before any control changes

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
    return ReadAddonsFolder(Settings());
}

void WriteAddonsFolder(const std::string& folder)
{
    WriteAddonsFolder(Settings(), folder);
}

void SaveBlendSettings(bool enabled, std::uint8_t level)
{
    SaveBlendSettings(Settings(), enabled, level);
}

void SaveCopyToAddons(bool enabled)
{
    SaveCopyToAddons(Settings(), enabled);
}

void SaveBackups(bool enabled)
{
    SaveBackups(Settings(), enabled);
}

}  // namespace tarnwell
