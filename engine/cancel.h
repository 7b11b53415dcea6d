#pragma once
#include <atomic>
#include <cstdint>

namespace tarnwell {

// Set to 1 by a Cancel button (or Ctrl-C on the command line); cleared when an
// operation starts. Lock-free, so a signal handler may set it.
extern std::atomic<std::uint8_t> CancelFlag;

inline bool CancelRequested() noexcept { return CancelFlag.load(std::memory_order_relaxed) != 0; }

}  // namespace tarnwell
