#pragma once
// The command line's operation display: a progress bar with the status text
// on standard error when it is a terminal, the result line on standard output
// once the run is over, and message texts on standard error.

#include "engine/operation_display.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace tarnwell::cli {

class TerminalDisplay : public OperationDisplay {
public:
    TerminalDisplay(std::FILE* out, std::FILE* err, bool interactive);
    ~TerminalDisplay() override;

    void ShowMessage(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetStatusVisible(bool visible) override;
    void SetProgressMax(std::uint64_t max) override;
    void SetProgress(std::uint64_t position) override;
    void SetResult(const std::string& text) override;
    void SetResultVisible(bool visible) override;
    void ProcessMessages() override {}

    // Writes the result line, if one is showing, to standard output; an
    // IoError when that write or its flush fails.
    void Finish();
    // Forgets the result line: a run that failed reports no result.
    void DropResult() { resultVisible_ = false; }

private:
    void Draw(bool force);
    void ClearLine();

    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    std::string status_;
    bool statusVisible_ = false;
    std::uint64_t max_ = 0;
    std::uint64_t position_ = 0;
    std::string result_;
    bool resultVisible_ = false;
    bool lineDrawn_ = false;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace tarnwell::cli
