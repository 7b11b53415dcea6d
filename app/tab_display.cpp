#include "app/tab_display.h"

#include "commands/desktop_services.h"
#include "commands/native_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <climits>

namespace tarnwell {

namespace {

// The engine reports after every 8 KiB block and every file. Laying out the
// status text, repainting the bar and handing over pending messages that often
// would cost more than the copy itself, so the display does it when a few
// milliseconds have passed: to the eye, and to a Cancel click, it is at once.
constexpr qint64 kPumpIntervalMs = 10;

}  // namespace

void SetCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

TabDisplay::TabDisplay(QLabel* status, QProgressBar* progress, QLabel* result)
    : status_(status), progress_(progress), result_(result)
{
}

void TabDisplay::ShowMessage(const std::string& text)
{
    Flush();
    Desktop().PlainMessageBox(FromNative(text));
}

bool TabDisplay::PumpDue() const
{
    return !sincePump_.isValid() || sincePump_.elapsed() >= kPumpIntervalMs;
}

void TabDisplay::Flush()
{
    if (statusPending_) {
        statusPending_ = false;
        SetCaption(status_, pendingStatus_);
    }
    if (progressPending_) {
        progressPending_ = false;
        progress_->setValue(pendingProgress_);
    }
}

void TabDisplay::SetStatus(const std::string& text)
{
    pendingStatus_ = FromNative(text);
    statusPending_ = true;
    if (PumpDue())
        Flush();
}

void TabDisplay::SetStatusVisible(bool visible)
{
    Flush();
    status_->setVisible(visible);
}

void TabDisplay::SetProgressMax(std::uint64_t max)
{
    Flush();
    // A bar counts in int: byte totals past 2^31 are shifted down until they fit.
    shift_ = 0;
    while ((max >> shift_) > static_cast<std::uint64_t>(INT_MAX))
        ++shift_;
    // A range of 0..0 would turn the bar into a busy indicator; an empty run
    // shows an empty bar instead.
    const int top = static_cast<int>(max >> shift_);
    progress_->setRange(0, top > 0 ? top : 1);
}

void TabDisplay::SetProgress(std::uint64_t position)
{
    const std::uint64_t scaled = position >> shift_;
    const auto top = static_cast<std::uint64_t>(progress_->maximum());
    pendingProgress_ = static_cast<int>(scaled < top ? scaled : top);
    progressPending_ = true;
    if (PumpDue())
        Flush();
}

void TabDisplay::SetResult(const std::string& text)
{
    Flush();
    SetCaption(result_, FromNative(text));
}

void TabDisplay::SetResultVisible(bool visible)
{
    Flush();
    result_->setVisible(visible);
}

void TabDisplay::ProcessMessages()
{
    if (!PumpDue())
        return;
    Flush();
    QCoreApplication::processEvents();
    sincePump_.start();
}

}  // namespace tarnwell
