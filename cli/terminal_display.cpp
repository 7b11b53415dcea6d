/*
 * Renders an operation's progress on a terminal. Status and progress setters store their values
 * and call Draw, which repaints one carriage-return line on the error stream, throttled by elapsed
 * time and percent change. ShowMessage, Finish and the destructor first erase that line through
 * ClearLine, so other text never lands inside the bar. The result text is only stored until Finish
 * writes it to the output stream.
 */
#include "cli/terminal_display.h"

#include "engine/errors.h"
#include "engine/path_helpers.h"

#include <algorithm>

namespace tarnwell::cli {
namespace {
constexpr int kBarWidth = 30;
constexpr std::size_t kStatusWidth = 44;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

TerminalDisplay::TerminalDisplay(std::FILE* out, std::FILE* err, bool interactive)
    : out_(out), err_(err), interactive_(interactive)
{
}

TerminalDisplay::~TerminalDisplay()
{
    // Erases any bar still drawn, so later output starts on a clean line.
    ClearLine();
}

void TerminalDisplay::ShowMessage(const std::string& text)
{
    ClearLine();
    std::fprintf(err_, "%s\n", EscapedName(text).c_str());
    std::fflush(err_);
}

void TerminalDisplay::SetStatus(const std::string& text)
{
    status_ = text;
    Draw(false);
}

void TerminalDisplay::SetStatusVisible(bool visible)
{
    statusVisible_ = visible;
    if (visible)
        Draw(true);
    else
        ClearLine();
}

void TerminalDisplay::SetProgressMax(std::uint64_t max)
{
    max_ = max;
}

void TerminalDisplay::SetProgress(std::uint64_t position)
{
    position_ = position;
    Draw(false);
}

void TerminalDisplay::SetResult(const std::string& text)
{
    result_ = text;
}

void TerminalDisplay::SetResultVisible(bool visible)
{
    resultVisible_ = visible;
}

void TerminalDisplay::Finish()
{
    ClearLine();
    if (resultVisible_) {
        // The result is the command's output: a write that fails is an error.
        const std::string line = result_ + "\n";
        if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0)
            ThrowLastIoError("standard output");
    }
}

void TerminalDisplay::Draw(bool force)
{
    if (!interactive_ || !statusVisible_)
        return;
    // Position 250 of max 1000 gives 25%; a zero max gives 0, and positions past max are capped at
    // 100.
    int percent = max_ == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, position_ * 100 / max_));
    auto now = std::chrono::steady_clock::now();
    // An unforced redraw with an unchanged percent waits for the 100 ms interval.
    if (!force && percent == lastPercent_ && now - lastDraw_ < kRedrawInterval)
        return;
    // Even a changed percent waits at least 25 ms.
    if (!force && now - lastDraw_ < kRedrawInterval / 4)
        return;
    lastPercent_ = percent;
    lastDraw_ = now;
    // At 25%, 25*30/100 gives 7 '#' and 23 '.'.
    int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    // A name's control characters are shown escaped: they neither move the
    // cursor nor change the terminal.
    std::string status = EscapedName(status_);
    if (status.size() > kStatusWidth)
        status = "..." + status.substr(status.size() - kStatusWidth + 3);
    std::fprintf(err_, "\r\033[K[%s] %3d%% %s", bar.c_str(), percent, status.c_str());
    std::fflush(err_);
    lineDrawn_ = true;
}

void TerminalDisplay::ClearLine()
{
    if (lineDrawn_) {
        std::fprintf(err_, "\r\033[K");
        std::fflush(err_);
        lineDrawn_ = false;
    }
}

}  // namespace tarnwell::cli
