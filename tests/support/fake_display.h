#pragma once
// An operation display that records what the engine shows, for tests. Its
// event pump can run a hook (to click Cancel at a chosen block, say).

#include "engine/operation_display.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnwell::test {

class FakeDisplay : public OperationDisplay {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetStatusVisible(bool visible) override { statusVisible = visible; }
    void SetProgressMax(std::uint64_t max) override { progressMax = max; }
    void SetProgress(std::uint64_t position) override { progress = position; }
    void SetResult(const std::string& text) override { result = text; }
    void SetResultVisible(bool visible) override { resultVisible = visible; }
    void ProcessMessages() override;

    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    bool statusVisible = false;
    std::uint64_t progressMax = 0;
    std::uint64_t progress = 0;
    std::string result;
    bool resultVisible = false;
    int pumps = 0;
    // Runs on every pump with the pump's number (1 for the first).
    std::function<void(int)> onPump;
};

// Sets CancelFlag on the given pump, as a Cancel click would.
std::function<void(int)> CancelAtPump(int pump);

}  // namespace tarnwell::test
