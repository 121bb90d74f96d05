#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::runloop {

// Identifies one source (timer, fd watch, signal, child). Ids are never reused, so removing an
// id that already went away is harmless.
using SourceId = std::uint64_t;
inline constexpr SourceId kNoSource = 0;

// Bits for fd watches, both as interest and as what happened.
enum FdEvent : unsigned {
    kReadable = 1u << 0,
    kWritable = 1u << 1,
    kHangup = 1u << 2,  // peer closed (or, while reading is watched, shut down its writing)
    kError = 1u << 3,   // reported whatever the interest
};

// A single-threaded epoll loop. Every callback runs on the thread that calls run()/run_once().
// Any callback may add or remove any source, its own included; a removed source is never called
// again, even later in the same iteration.
class RunLoop {
public:
    using TimerCallback = std::function<void()>;
    using FdCallback = std::function<void(unsigned events)>;
    using SignalCallback = std::function<void(int signo)>;
    using ExitCallback = std::function<void(int wait_status)>;

    // Creates the epoll instance; nullptr when the kernel refuses.
    static std::unique_ptr<RunLoop> create(Clock& clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    Clock& clock() const { return clock_; }

    // Fires `first` after now, then every `interval` (zero: once, after which the source is gone).
    // A repeating timer that fell behind fires once and keeps its phase.
    SourceId add_timer(Duration first, Duration interval, TimerCallback cb);

    // Watches an fd the caller owns; remove the watch before closing the fd.
    SourceId add_fd(int fd, unsigned interest, FdCallback cb);
    bool set_fd_interest(SourceId id, unsigned interest);

    // Blocks the signal for the process and delivers it here, between other callbacks.
    SourceId add_signal(int signo, SignalCallback cb);

    // Starts argv[0] (an absolute path, no shell) and calls `on_exit` on the loop once it has been
    // reaped. nullopt when it could not be started.
    std::optional<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                               ExitCallback on_exit);

    void remove(SourceId id);
    bool contains(SourceId id) const;

    // Runs until stop(). With a virtual clock it returns once nothing is ready and no timer is
    // due, since time cannot move by itself.
    void run();
    // run() returns once the iteration in progress has finished.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // One iteration: waits at most max_wait (never with a virtual clock) for the next due timer
    // or fd event, then dispatches what is ready. Returns the number of callbacks run.
    int run_once(Duration max_wait);

    // Virtual time: moves the clock to each due timer in turn, dispatching on the way, and ends
    // `d` later. Fd events that are ready are served at every step.
    void advance(VirtualClock& clock, Duration d);

    std::optional<MonoTime> next_deadline() const;

private:
    struct Source;
    struct Child {
        pid_t pid{-1};
        ExitCallback on_exit;
    };
    RunLoop(Clock& clock, UniqueFd epoll, UniqueFd signal_fd);

    SourceId next_id() { return ++last_id_; }
    int dispatch_timers();
    int dispatch_fds(Duration wait);
    int on_signal_fd();
    int deliver_signal(int signo);
    int reap_children();
    bool update_signal_mask();
    void drain_until_idle();

    Clock& clock_;
    UniqueFd epoll_;
    UniqueFd signal_fd_;
    SourceId last_id_{kNoSource};
    bool stopped_{false};
    std::map<SourceId, std::shared_ptr<Source>> sources_;
    // Timers ordered by deadline, then by id so equal deadlines fire in creation order.
    std::map<std::pair<MonoTime, SourceId>, SourceId> timer_queue_;
    // Children not yet reaped, in the order they were started.
    std::map<SourceId, Child> children_;
    // Signals this loop blocked itself; they are unblocked again once no source wants them.
    sigset_t blocked_by_us_{};
};

}  // namespace valmon::runloop
