#pragma once

#include <chrono>

namespace valmon::halvex {

// When to start again a child of the window (the relay, or the daemon copy in alone mode) that
// keeps ending soon: after a few seconds, doubling up to a minute, so that a child that cannot
// run, or a daemon that answers and hangs up, is never restarted in a tight loop. A child that
// ran steadily starts the count anew.
class restartBackoff {
public:
    static constexpr std::chrono::milliseconds kLongestWait{60'000};
    static constexpr std::chrono::milliseconds kSteadyUptime{10'000};
    // 3 s; ORVANE_RESTART_WAIT_MS (1..60000) lowers it for tests.
    static std::chrono::milliseconds first_wait();

    explicit restartBackoff(std::chrono::milliseconds first = first_wait(),
                            std::chrono::milliseconds steady = kSteadyUptime);

    // A child that answered (its connection came up and the daemon spoke) and stayed up the
    // steady time ran as it should. Bytes alone are no sign of that: a daemon may answer and
    // close at once, again and again.
    bool ran_steadily(bool answered, std::chrono::milliseconds up) const;
    // A child has ended, `steady` when it ran steadily. The wait before the next start: the
    // first one after a steady child and for the first that was not, then twice the one before,
    // at most kLongestWait.
    std::chrono::milliseconds next_wait(bool steady);
    // True once for each run of children that did not run steadily: a child that cannot start is
    // reported once, not at every attempt.
    bool report_due();

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_steady;
    std::chrono::milliseconds m_next;
    bool m_reported{false};
};

}  // namespace valmon::halvex
