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

restartBackoff::restartBackoff(std::chrono::milliseconds first)
    : m_first{std::clamp(first, std::chrono::milliseconds{1}, kLongestWait)}, m_next{m_first} {}

std::chrono::milliseconds restartBackoff::next_wait(bool answered) {
    if (answered) {
        m_next = m_first;
        m_reported = false;
        return m_first;
    }
    const std::chrono::milliseconds wait = m_next;
    m_next = std::min(m_next * 2, kLongestWait);
    return wait;
}

bool restartBackoff::report_due() {
    return !std::exchange(m_reported, true);
}

}  // namespace valmon::halvex
