/*
 * Defines the process-wide cancel flag and asserts at compile time that it is lock-free.
 */
#include "engine/cancel.h"

namespace tarnwell {

std::atomic<std::uint8_t> CancelFlag{0};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace tarnwell
