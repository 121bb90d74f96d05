#pragma once

#include <memory>
#include <stdexcept>

#include "daemon/src/daemon_loop.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace valmond::testing {

// The daemon's loop on a virtual clock for the helper's lifetime, so that tests move time
// instead of waiting for it. Throws when the loop cannot be made, failing the fixture's test.
class DaemonLoop {
public:
    DaemonLoop() : loop_(valmon::runloop::RunLoop::create(clock_)) {
        if (loop_ == nullptr) {
            throw std::runtime_error("cannot create a run loop");
        }
        set_daemon_loop(loop_.get());
    }
    ~DaemonLoop() { set_daemon_loop(nullptr); }
    DaemonLoop(const DaemonLoop&) = delete;
    DaemonLoop& operator=(const DaemonLoop&) = delete;

    void advance(valmon::runloop::Duration d) { loop_->advance(clock_, d); }
    // Serves what is ready (sockets, file notices, children), without moving time.
    void serve() { advance(valmon::runloop::Duration::zero()); }

    valmon::runloop::VirtualClock& clock() { return clock_; }
    valmon::runloop::RunLoop& run_loop() { return *loop_; }

private:
    valmon::runloop::VirtualClock clock_;
    std::unique_ptr<valmon::runloop::RunLoop> loop_;
};

}  // namespace valmond::testing
