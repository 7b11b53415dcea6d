#include "app/tab_display.h"

#include "commands/desktop_services.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <climits>

namespace tarnwell {

namespace {

// The engine asks for pending messages after every 8 KiB block. Handing them
// over that often costs more than the copy itself, so the display does it when
// a few milliseconds have passed: repaints and a Cancel click still come
// through at once for the eye.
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
    Desktop().PlainMessageBox(QString::fromStdString(text));
}

void TabDisplay::SetStatus(const std::string& text)
{
    SetCaption(status_, QString::fromStdString(text));
}

void TabDisplay::SetStatusVisible(bool visible)
{
    status_->setVisible(visible);
}

void TabDisplay::SetProgressMax(std::uint64_t max)
{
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
    progress_->setValue(static_cast<int>(scaled < top ? scaled : top));
}

void TabDisplay::SetResult(const std::string& text)
{
    SetCaption(result_, QString::fromStdString(text));
}

void TabDisplay::SetResultVisible(bool visible)
{
    result_->setVisible(visible);
}

void TabDisplay::ProcessMessages()
{
    if (sincePump_.isValid() && sincePump_.elapsed() < kPumpIntervalMs)
        return;
    QCoreApplication::processEvents();
    sincePump_.start();
}

}  // namespace tarnwell
