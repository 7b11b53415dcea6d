#pragma once
// The operation display of one tab: its status line, progress bar and result
// line, driven by the engine during a pack, unpack or patch.

#include "engine/operation_display.h"

#include <QElapsedTimer>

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

    // How far byte counts are shifted right to fit the bar's int range.
    int ProgressShift() const { return shift_; }

private:
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* result_;
    int shift_ = 0;
    QElapsedTimer sincePump_;
};

// Sets a label's text and sizes the label to it.
void SetCaption(QLabel* label, const QString& text);

}  // namespace tarnwell
