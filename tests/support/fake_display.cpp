/*
 * Counts event pumps and runs the test's hook on each; the hook from CancelAtPump sets CancelFlag
 * on exactly that pump's number.
 */
#include "tests/support/fake_display.h"

#include "engine/cancel.h"

namespace tarnwell::test {

void FakeDisplay::ProcessMessages()
{
    ++pumps;
    if (onPump)
        onPump(pumps);
}

std::function<void(int)> CancelAtPump(int pump)
{
    return [pump](int n) {
        if (n == pump)
            CancelFlag = 1;
    };
}

}  // namespace tarnwell::test
