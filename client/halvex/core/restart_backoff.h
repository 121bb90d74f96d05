#pragma once

#include <chrono>

namespace valmon::halvex {

// When to start again a child of the window (the relay, or the daemon copy in alone mode) that
// keeps ending at once: after a few seconds, doubling up to a minute, so that a child that cannot
// run is never restarted in a tight loop. A child that answered starts the count anew.
class restartBackoff {
public:
    static constexpr std::chrono::milliseconds kLongestWait{60'000};
    // 3 s; ORVANE_RESTART_WAIT_MS (1..60000) lowers it for tests.
    static std::chrono::milliseconds first_wait();

    explicit restartBackoff(std::chrono::milliseconds first = first_wait());

    // A child has ended, `answered` when it wrote anything before. The wait before the next
    // start: the first one after a child that answered and for the first that did not, then
    // twice the one before, at most kLongestWait.
    std::chrono::milliseconds next_wait(bool answered);
    // True once for each run of children that did not answer: a child that cannot start is
    // reported once, not at every attempt.
    bool report_due();

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_next;
    bool m_reported{false};
};

}  // namespace valmon::halvex
