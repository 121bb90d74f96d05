/*
 * Implements both Sleepers. SystemSleeper blocks with nanosleep for the full time, and
 * VirtualSleeper records each pause and moves a virtual clock forward by it.
 */
#include "platform/hid/sleeper.h"

#include <time.h>

#include <cerrno>

namespace valmon::hid {

void SystemSleeper::sleep(runloop::Duration d) {
    if (d <= runloop::Duration::zero()) {
        return;
    }
    // The count is split as nanoseconds: 1500000000 becomes 1 s and 500000000 ns.
    const auto ns = d.count();
    timespec left{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                  .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
    // After EINTR, nanosleep has written the time still left into left, so the next call sleeps
    // only the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void VirtualSleeper::sleep(runloop::Duration d) {
    // Every pause is recorded, even a zero or negative one, but only positive ones move the clock.
    pauses_.push_back(d);
    if (d > runloop::Duration::zero()) {
        clock_.advance(d);
    }
}

}  // namespace valmon::hid
