#pragma once

#include <vector>

#include "platform/runloop/clock.h"

namespace valmon::hid {

// The driver's blocking pauses between report requests. Production really waits; tests move a
// virtual clock instead and can read back the pauses taken.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(runloop::Duration d) = 0;
};

// Waits the whole duration, also when signals interrupt the wait.
class SystemSleeper final : public Sleeper {
public:
    void sleep(runloop::Duration d) override;
};

// Moves the clock by the duration without dispatching anything: a blocked thread runs no
// callbacks either, so timers that fell due run once the loop gets control again.
class VirtualSleeper final : public Sleeper {
public:
    explicit VirtualSleeper(runloop::VirtualClock& clock) : clock_{clock} {}
    void sleep(runloop::Duration d) override;

    const std::vector<runloop::Duration>& pauses() const { return pauses_; }
    void clear() { pauses_.clear(); }

private:
    runloop::VirtualClock& clock_;
    std::vector<runloop::Duration> pauses_;
};

}  // namespace valmon::hid
