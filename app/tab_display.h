#pragma once
// The operation display of one tab: its status line, progress bar and result
// line, driven by the engine during a pack, unpack or patch.

#include "engine/operation_display.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;

namespace tarnwell {

class TabDisplay : public OperationDisplay {
public:
    TabDisplay(QLabel* status, QProgressBar* progress, QLabel* result);

    void ShowMessage(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetStatusVisible(bool visible) override;
    void SetProgressMax(std::uint64_t max) override;
    void SetProgress(std::uint64_t position) override;
    void SetResult(const std::string& text) override;
    void SetResultVisible(bool visible) override;
    void ProcessMessages() override;

    // The status line and the bar follow the engine at most every few
    // milliseconds, and at once whenever a line is shown or hidden. Flush puts
    // the latest status and position on the screen now: when a run ends, and
    // before an error is shown, so the window shows the entry that failed.
    void Flush();

private:
    bool PumpDue() const;

    QLabel* status_;
    QProgressBar* progress_;
    QLabel* result_;
    int shift_ = 0;  // byte counts are shifted right by this to fit the bar's int range
    QString pendingStatus_;
    bool statusPending_ = false;
    int pendingProgress_ = 0;
    bool progressPending_ = false;
    QElapsedTimer sincePump_;
};

// Sets a label's text and sizes the label to it.
void SetCaption(QLabel* label, const QString& text);

}  // namespace tarnwell
