#pragma once
// How a long operation talks to whoever shows it: the window implements this
// with its status line, progress bar and result line; the command line with a
// terminal progress bar. The engine never sees a GUI type.

#include <cstdint>
#include <string>

namespace tarnwell {

// Shows a plain message and waits until the user has read it ("Could not
// delete ...", "Can't create ..."). A long step that reports only its
// problems (removing a folder tree) also lets the user interface handle what
// is pending through it, as a display does; a sink without a user interface
// has nothing to do there.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ProcessMessages() {}
};

class OperationDisplay : public MessageSink {
public:
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetStatusVisible(bool visible) = 0;
    virtual void SetProgressMax(std::uint64_t max) = 0;
    virtual void SetProgress(std::uint64_t position) = 0;
    virtual void SetResult(const std::string& text) = 0;
    virtual void SetResultVisible(bool visible) = 0;
    // Lets the user interface handle what is pending (repaint, a Cancel click).
    void ProcessMessages() override = 0;
};

}  // namespace tarnwell
