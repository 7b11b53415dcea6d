#pragma once
// The main window: four tabs (patch, Pack/Unpack, Settings, About) above a
// bottom panel with the makers' banner. Every component is a member under its
// layout name, which is also its Qt object name. What the window does is the
// toolkit-free FormLogic; this class lays out the Qt controls, lends them to
// the logic and hands it the events.

#include "app/form_logic.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;

namespace tarnwell {

class TGrlink;

// The window's fixed client size.
inline constexpr int kClientWidth = 487;
inline constexpr int kClientHeight = 499;

// The face of the window and of its dialogs.
QFont WindowFont();

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the whole layout and makes itself Form1. FormCreate is not run
    // here: the caller runs it before showing the window.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Creation: LoadSettings, then InitMainWindow. An error of LoadSettings is
    // shown in the application error box and InitMainWindow runs all the same.
    void FormCreate() { logic_->FormCreate(); }

    // Handlers of this window, each showing its own errors.
    void CheckBox1Click() { logic_->RunHandler(&FormLogic::CheckBox1Click); }
    void TrackBar1Change() { logic_->RunHandler(&FormLogic::TrackBar1Change); }
    void CheckBox2Click() { logic_->RunHandler(&FormLogic::CheckBox2Click); }
    void Button7Click() { logic_->RunHandler(&FormLogic::Button7Click); }
    void Image1Click() { logic_->RunHandler(&FormLogic::Image1Click); }
    void SpeedButton1Click() { logic_->RunHandler(&FormLogic::SpeedButton1Click); }
    // Pack/Unpack tab: Pack, Unpack, Cancel.
    void Button1Click() { logic_->RunHandler(&FormLogic::Button1Click); }
    void Button2Click() { logic_->RunHandler(&FormLogic::Button2Click); }
    void Button3Click() { logic_->RunHandler(&FormLogic::Button3Click); }
    // Patch tab: Select folder, Select pbo, Patch pbo, Cancel.
    void Button4Click() { logic_->RunHandler(&FormLogic::Button4Click); }
    void Button5Click() { logic_->RunHandler(&FormLogic::Button5Click); }
    void Button6Click() { logic_->RunHandler(&FormLogic::Button6Click); }
    void Button8Click() { logic_->RunHandler(&FormLogic::Button8Click); }

    // Dropped files and folders, as local paths, under the logic's rules for
    // drops.
    bool AcceptsDrop(const QStringList& localPaths) const;
    void DropLocalPaths(const QStringList& localPaths);
    // The paths named on the command line: a folder and an archive chosen on
    // the patch tab, the others shown in the application error box.
    void OpenStartPaths(const QStringList& paths);

    // The patch tab's choices: the folder last listed and the archive last
    // chosen, kept whole.
    const std::string& PatchSourceFolder() const { return logic_->PatchSourceFolder(); }
    const std::string& PatchTargetFile() const { return logic_->PatchTargetFile(); }

    // Transparency: while AlphaBlend is on the window is drawn at opacity
    // AlphaBlendValue (0..255).
    bool AlphaBlend() const { return logic_->AlphaBlend(); }
    std::uint8_t AlphaBlendValue() const { return logic_->AlphaBlendValue(); }

    // The operation displays of the Pack/Unpack tab and of the patch tab.
    TabDisplayLogic& PackUnpackDisplay() { return logic_->PackUnpackDisplay(); }
    TabDisplayLogic& PatchDisplay() { return logic_->PatchDisplay(); }
    bool OperationRunning() const { return logic_->OperationRunning(); }

    FormLogic& Logic() { return *logic_; }

    // Top level.
    QTabWidget* PageControl1;
    QFrame* Panel1;
    QObject* XPManifest1;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    // Tab pages and their group boxes.
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QGroupBox* GroupBox4;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox5;
    QGroupBox* GroupBox3;
    // Patch tab.
    QLabel* Label18;
    QLabel* Label19;
    QLineEdit* Edit1;
    QPushButton* Button4;
    QLineEdit* Edit2;
    QPushButton* Button5;
    QPushButton* Button6;
    QListWidget* ListBox1;
    QLabel* Label14;
    QLabel* Label15;
    QProgressBar* ProgressBar2;
    QLabel* StatusString2;
    QPushButton* Button8;
    QLabel* ResultString2;
    // Pack/Unpack tab.
    QPushButton* Button1;
    QPushButton* Button2;
    QProgressBar* ProgressBar1;
    QLabel* StatusString1;
    QPushButton* Button3;
    QLabel* ResultString1;
    // Settings tab.
    QCheckBox* CheckBox1;
    QSlider* TrackBar1;
    QLabel* Label16;
    QToolButton* SpeedButton1;
    QCheckBox* CheckBox2;
    QLabel* Label17;
    QLineEdit* Edit3;
    QPushButton* Button7;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    // About tab.
    QLabel* Image2;
    QLabel* Label1;
    QLabel* Label2;
    TGrlink* Grlink1;
    QLabel* Label5;
    TGrlink* Grlink4;
    QLabel* Label4;
    TGrlink* Grlink3;
    QGroupBox* GroupBox6;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label13;
    QLabel* Label12;
    // Bottom panel.
    QGroupBox* GroupBox1;
    QLabel* Label3;
    TGrlink* Grlink2;
    QLabel* Image1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Controls;
    class Dialogs;

    void BuildPatchTab();
    void BuildPackUnpackTab();
    void BuildSettingsTab();
    void BuildAboutTab();
    void BuildBottomPanel();
    void Wire();
    void SetTabOrder();
    bool IsEscapeForThisWindow(QObject* watched, QEvent* event) const;
    bool IsEnterOnAButton(QObject* watched, QEvent* event) const;

    QObject* escapeHook_ = nullptr;  // Esc and Enter for this window; a child, deleted first
    std::unique_ptr<Controls> controls_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<FormLogic> logic_;
};

// The one main window, through which procedures that are not handlers reach
// its controls. Set while a TForm1 exists.
extern TForm1* Form1;

}  // namespace tarnwell
