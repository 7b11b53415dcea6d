#pragma once
// The main window: four tabs (patch, Pack/Unpack, Settings, About) above a
// bottom panel with the makers' banner. Every component is a member under its
// layout name, which is also its Qt object name.

#include "app/tab_display.h"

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

// "40 %" .. "100 %": the track bar position as a percentage of full opacity.
QString PercentageText(int position);

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the whole layout and makes itself Form1. FormCreate is not run
    // here: the caller runs it before showing the window.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Creation: LoadSettings, then InitMainWindow. An error of LoadSettings is
    // shown in the application error box and InitMainWindow runs all the same.
    void FormCreate();
    void InitMainWindow();
    // Saves the Settings tab. An error is shown and the window closes anyway.
    void FormClose();

    // Handlers of this window.
    void CheckBox1Click();
    void TrackBar1Change();
    void CheckBox2Click();
    void Button7Click();
    void Image1Click();
    void SpeedButton1Click();
    // Pack/Unpack tab: Pack, Unpack, Cancel.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Patch tab: Select folder, Select pbo, Patch pbo, Cancel.
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();

    // Dropped files and folders, as local paths. On the patch tab a folder is
    // chosen and listed as "Select folder" would, a ".pbo" chosen as "Select
    // pbo" would; on the Pack/Unpack tab a folder is packed as Pack would
    // after its picker, a ".pbo" unpacked as Unpack would after its dialog.
    // One path at a time, and none while an operation runs or on the other
    // tabs.
    bool AcceptsDrop(const QStringList& localPaths) const;
    void DropLocalPaths(const QStringList& localPaths);

    // The patch tab's choices: the folder last listed and the archive last
    // chosen, kept whole.
    std::string PatchSourceFolder;
    std::string PatchTargetFile;

    // Transparency: while AlphaBlend is on the window is drawn at opacity
    // AlphaBlendValue (0..255); setting a value equal to the current one does
    // nothing.
    bool AlphaBlend() const { return alphaBlend_; }
    std::uint8_t AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlend(bool on);
    void SetAlphaBlendValue(std::uint8_t level);

    // The operation displays of the Pack/Unpack tab and of the patch tab.
    TabDisplay& PackUnpackDisplay() { return *packUnpackDisplay_; }
    TabDisplay& PatchDisplay() { return *patchDisplay_; }
    // Puts what both displays still hold back on the screen.
    void FlushDisplays();

    // While an operation runs, the starting buttons of both tabs are disabled
    // and a close saves the settings and cancels the run; the window closes
    // when the operation has ended. However the run ends, its display is
    // brought up to date; when an error ends it, the display shows neither a
    // status line nor a result line.
    class OperationScope {
    public:
        explicit OperationScope(TForm1& form, OperationDisplay* display = nullptr);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        TForm1& form_;
        OperationDisplay* display_;
        int errorsBefore_;
    };
    bool OperationRunning() const { return operationRunning_; }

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
    void BuildPatchTab();
    void BuildPackUnpackTab();
    void BuildSettingsTab();
    void BuildAboutTab();
    void BuildBottomPanel();
    void Wire();
    void SetStartingButtonsEnabled(bool enabled);
    void PressCancelOfShownTab();
    bool IsEscapeForThisWindow(QObject* watched, QEvent* event) const;
    // What the commands do once their folder or file is chosen.
    void PackChosenFolder(const std::string& folder);
    void UnpackArchive(const std::string& archive);
    void ChoosePatchFolder(const std::string& folder);
    void ChoosePatchTarget(const QString& archive);
    // OpenDialog1, shared by Unpack and "Select pbo", opening in the folder of
    // the file chosen in it last.
    std::optional<QString> ChooseArchive();

    bool alphaBlend_ = false;
    std::uint8_t alphaBlendValue_ = 255;
    bool operationRunning_ = false;
    bool closeRequested_ = false;
    bool closeAfterOperation_ = false;
    QString lastOpenedFile_;
    std::unique_ptr<TabDisplay> packUnpackDisplay_;
    std::unique_ptr<TabDisplay> patchDisplay_;
};

// The one main window, through which procedures that are not handlers reach
// its controls. Set while a TForm1 exists.
extern TForm1* Form1;

}  // namespace tarnwell
