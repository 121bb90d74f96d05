/*
 * Computes restart delays for a child that keeps ending: next_wait() returns the current delay and
 * doubles the following one up to kLongestWait. A steady run resets both the delay and the report
 * flag.
 */
#include "client/halvex/core/restart_backoff.h"

#include <algorithm>
#include <utility>

#include "client/halvex/core/env_setting.h"

namespace valmon::halvex {

namespace {

constexpr std::chrono::milliseconds kFirstWait{3000};

}  // namespace

std::chrono::milliseconds restartBackoff::first_wait() {
    return milliseconds_setting("ORVANE_RESTART_WAIT_MS", kFirstWait, kLongestWait);
}

// Clamping the first wait to 1 ms..kLongestWait keeps doubling positive: starting at 3 s gives 3,
// 6, 12, 24, 48, 60, 60 s.
restartBackoff::restartBackoff(std::chrono::milliseconds first, std::chrono::milliseconds steady)
    : m_first{std::clamp(first, std::chrono::milliseconds{1}, kLongestWait)},
      m_steady{steady},
      m_next{m_first} {}

bool restartBackoff::ran_steadily(bool answered, std::chrono::milliseconds up) const {
    return answered && up >= m_steady;
}

std::chrono::milliseconds restartBackoff::next_wait(bool steady) {
    if (steady) {
        m_next = m_first;
        m_reported = false;
        return m_first;
    }
    const std::chrono::milliseconds wait = m_next;
    m_next = std::min(m_next * 2, kLongestWait);
    return wait;
}

bool restartBackoff::report_due() {
    // True only on the first call since construction or the last steady reset.
    return !std::exchange(m_reported, true);
}

}  // namespace valmon::halvex
