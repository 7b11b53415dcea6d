#pragma once
// Counts the bytes of a pack or unpack run in 8,192-byte blocks: each block
// is added to the running total, moves the progress bar when the total is
// divisible by 5, and lets the display process pending messages. The disk
// itself is read and written in larger pieces; the block stays the unit of
// progress and of the cancel checks.

#include "engine/operation_display.h"

#include <cstddef>
#include <cstdint>

namespace tarnwell {

inline constexpr std::size_t kCopyBlockSize = 8192;

class BlockMeter {
public:
    explicit BlockMeter(OperationDisplay& display) : display_(display) {}

    void BlockDone(std::size_t bytes)
    {
        total_ += bytes;
        if (total_ % 5 == 0)
            display_.SetProgress(total_);
        display_.ProcessMessages();
    }

    std::uint64_t Total() const noexcept { return total_; }

private:
    OperationDisplay& display_;
    std::uint64_t total_ = 0;
};

}  // namespace tarnwell
