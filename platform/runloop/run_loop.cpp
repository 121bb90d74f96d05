/*
 * Runs timers, fd watches, signals and child exits from a single epoll instance on one thread.
 * Each source sits in sources_ under an id that is never reused. Timers are also keyed by
 * (deadline, id) in timer_queue_, fd watches carry their id as epoll data, and all signals arrive
 * through one signalfd registered under a tag that no id can take. An iteration first waits on
 * epoll and runs fd and signal callbacks, then fires the timers already due; a SIGCHLD also reaps
 * the spawned children. update_signal_mask() rebuilds the blocked set and the signalfd's mask
 * whenever signal sources or children come and go.
 */
#include "platform/runloop/run_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>
#include <variant>

namespace valmon::runloop {

// One registered source; dispatch copies the shared_ptr so that a callback removing its own source
// does not destroy itself mid-call.
struct RunLoop::Source {
    struct Timer {
        // Also half of the timer's timer_queue_ key: erase that key before changing it, or the old
        // entry is stranded.
        MonoTime deadline;
        Duration interval;  // zero: one-shot
        TimerCallback cb;
    };
    struct Fd {
        int fd;
        // The caller's kReadable/kWritable bits, used to filter what epoll reports;
        // set_fd_interest changes it only after epoll accepted the new mask.
        unsigned interest;
        FdCallback cb;
    };
    struct Signal {
        int signo;
        SignalCallback cb;
    };
    std::variant<Timer, Fd, Signal> what;
};

namespace {

// epoll data of the signalfd; no source has this id.
constexpr std::uint64_t kSignalFdTag = kNoSource;
// Events taken per epoll_wait; further ready fds stay ready and are served next iteration.
constexpr int kMaxEvents = 64;
// Signals taken per signalfd read; the rest wait for the next iteration.
constexpr int kMaxSignalsPerRead = 16;

// A non-positive duration leaves t unchanged, so a negative first delay makes a timer due at once,
// and a sum past the clock's end stays at MonoTime::max() instead of overflowing.
MonoTime saturating_add(MonoTime t, Duration d) {
    if (d <= Duration::zero()) {
        return t;
    }
    return MonoTime::max() - t < d ? MonoTime::max() : t + d;
}

// The first point of the timer's grid (deadline + k * interval) strictly after now: a timer that
// fell behind fires once, not once per missed period, and keeps its phase.
MonoTime next_on_grid(MonoTime deadline, Duration interval, MonoTime now) {
    if (now < deadline) {
        return deadline;
    }
    // Needs interval > 0, which dispatch_timers checks. Example: deadline 100, interval 30, now
    // 170 gives 70 / 30 = 2 periods behind, so 160 + 30 = 190. With now exactly 160 the result is
    // 190 as well, because the point must be strictly after now.
    const auto periods_behind = (now - deadline) / interval;
    return saturating_add(deadline + periods_behind * interval, interval);
}

std::uint32_t epoll_interest(unsigned interest) {
    // Hangup and error come whatever the interest. A peer that only shut down its writing is
    // news to a reader alone: a writer still draining to it would be woken on every turn.
    std::uint32_t mask = 0;
    if (interest & kReadable) {
        mask |= EPOLLIN | EPOLLRDHUP;
    }
    if (interest & kWritable) {
        mask |= EPOLLOUT;
    }
    return mask;
}

// EPOLLRDHUP is requested only under read interest, so a hangup taken from it reaches readers
// alone; EPOLLHUP and EPOLLERR come regardless.
unsigned fd_events(std::uint32_t epoll_events) {
    unsigned events = 0;
    if (epoll_events & EPOLLIN) {
        events |= kReadable;
    }
    if (epoll_events & EPOLLOUT) {
        events |= kWritable;
    }
    if (epoll_events & (EPOLLHUP | EPOLLRDHUP)) {
        events |= kHangup;
    }
    if (epoll_events & EPOLLERR) {
        events |= kError;
    }
    return events;
}

// Rounded up, so a wait never ends just before a deadline and spins.
int timeout_ms(Duration wait) {
    if (wait <= Duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // Waits longer than INT_MAX ms, such as Duration::max() from run(), are clamped rather than
    // wrapped negative, which epoll_wait would take as an endless wait.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool has_signal(const sigset_t& set, int signo) {
    // sigismember returns -1 for an invalid number; only 1 counts as present.
    return sigismember(&set, signo) == 1;
}

// Drops instances of a signal that arrived while the loop owned it, so that unblocking it does
// not deliver them the default way (which for most signals ends the process).
void discard_pending(int signo) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    const timespec no_wait{};
    // Each call takes one pending instance without waiting; the loop ends when none is left and
    // sigtimedwait fails with EAGAIN. EINTR retries.
    while (sigtimedwait(&only, nullptr, &no_wait) == signo || errno == EINTR) {
    }
}

}  // namespace

// The signalfd starts with an empty mask and is registered once under kSignalFdTag;
// update_signal_mask() later swaps the wanted set into the same fd. On any failure nullptr is
// returned and the UniqueFds close what was opened.
std::unique_ptr<RunLoop> RunLoop::create(Clock& clock) {
    UniqueFd epoll{epoll_create1(EPOLL_CLOEXEC)};
    if (!epoll) {
        return nullptr;
    }
    sigset_t none;
    sigemptyset(&none);
    UniqueFd signal_fd{signalfd(-1, &none, SFD_NONBLOCK | SFD_CLOEXEC)};
    if (!signal_fd) {
        return nullptr;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kSignalFdTag;
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, signal_fd.get(), &event) != 0) {
        return nullptr;
    }
    return std::unique_ptr<RunLoop>(new RunLoop(clock, std::move(epoll), std::move(signal_fd)));
}

RunLoop::RunLoop(Clock& clock, UniqueFd epoll, UniqueFd signal_fd)
    : clock_{clock}, epoll_{std::move(epoll)}, signal_fd_{std::move(signal_fd)} {
    // Starts empty: signals that were blocked before the loop existed are never unblocked by it.
    sigemptyset(&blocked_by_us_);
}

RunLoop::~RunLoop() {
    // Callbacks are destroyed last: what they capture may still call remove() on this loop.
    auto sources = std::move(sources_);
    sources_.clear();
    timer_queue_.clear();
    children_.clear();
    // With sources_ and children_ already empty, this releases every signal the loop blocked.
    update_signal_mask();
    // Only now do the callbacks die; a remove() they make finds sources_ empty and returns.
    sources.clear();
}

// A null callback is refused, and a negative interval is treated as zero (one-shot). Example: now
// 1000, first 50, interval 200 fires at 1050, 1250, 1450, and so on.
SourceId RunLoop::add_timer(Duration first, Duration interval, TimerCallback cb) {
    if (!cb) {
        return kNoSource;
    }
    const SourceId id = next_id();
    const MonoTime deadline = saturating_add(clock_.now(), first);
    auto source = std::make_shared<Source>(
        Source{Source::Timer{deadline, std::max(interval, Duration::zero()), std::move(cb)}});
    sources_.emplace(id, std::move(source));
    timer_queue_.emplace(std::pair{deadline, id}, id);
    return id;
}

// The id is drawn before epoll_ctl, so a refused fd (one already watched, or one epoll cannot
// poll) uses up an id and adds nothing.
SourceId RunLoop::add_fd(int fd, unsigned interest, FdCallback cb) {
    if (fd < 0 || !cb) {
        return kNoSource;
    }
    const SourceId id = next_id();
    epoll_event event{};
    event.events = epoll_interest(interest);
    event.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        return kNoSource;
    }
    sources_.emplace(id, std::make_shared<Source>(Source{Source::Fd{fd, interest, std::move(cb)}}));
    return id;
}

// Only fd sources qualify. The stored interest changes only once epoll accepts the mask, so the
// filter in dispatch_fds matches what the kernel watches.
bool RunLoop::set_fd_interest(SourceId id, unsigned interest) {
    const auto it = sources_.find(id);
    if (it == sources_.end()) {
        return false;
    }
    auto* watch = std::get_if<Source::Fd>(&it->second->what);
    if (watch == nullptr) {
        return false;
    }
    epoll_event event{};
    event.events = epoll_interest(interest);
    event.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, watch->fd, &event) != 0) {
        return false;
    }
    watch->interest = interest;
    return true;
}

// sigaddset on a scratch set rejects numbers out of range; SIGKILL and SIGSTOP cannot be blocked.
// The source is stored first because update_signal_mask() derives the mask from sources_; on
// failure it is erased and the mask rebuilt to undo any partial blocking.
SourceId RunLoop::add_signal(int signo, SignalCallback cb) {
    sigset_t probe;
    sigemptyset(&probe);
    if (!cb || signo == SIGKILL || signo == SIGSTOP || sigaddset(&probe, signo) != 0) {
        return kNoSource;
    }
    const SourceId id = next_id();
    sources_.emplace(id, std::make_shared<Source>(Source{Source::Signal{signo, std::move(cb)}}));
    if (!update_signal_mask()) {
        sources_.erase(id);
        update_signal_mask();
        return kNoSource;
    }
    return id;
}

std::optional<pid_t> RunLoop::spawn(const std::vector<std::string>& argv,
                                    const SpawnOptions& options, ExitCallback on_exit) {
    // SIGCHLD is taken before the child exists, so that its end cannot go by unnoticed.
    const SourceId id = next_id();
    // An entry with pid -1 already counts in children_, so SIGCHLD is in the mask; reap_children
    // skips it until the real pid is set.
    children_.emplace(id, Child{-1, std::move(on_exit)});
    std::optional<pid_t> pid;
    if (update_signal_mask()) {
        pid = spawn_process(argv, options);
    }
    if (!pid) {
        const int error = errno;  // the caller may want to say why
        children_.erase(id);
        update_signal_mask();
        errno = error;
        return std::nullopt;
    }
    // No reaping can run between spawn and this line, since reaping only happens while dispatching
    // on this thread.
    children_[id].pid = *pid;
    return pid;
}

// Unknown or already removed ids return quietly. Fd watches leave epoll, and signal sources
// rebuild the mask, releasing the signal once no other source wants it.
void RunLoop::remove(SourceId id) {
    const auto it = sources_.find(id);
    if (it == sources_.end()) {
        return;
    }
    // Destroyed last: what the callback captured may call back into the loop.
    const std::shared_ptr<Source> source = std::move(it->second);
    sources_.erase(it);
    if (const auto* timer = std::get_if<Source::Timer>(&source->what)) {
        timer_queue_.erase(std::pair{timer->deadline, id});
    } else if (const auto* watch = std::get_if<Source::Fd>(&source->what)) {
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, watch->fd, nullptr);
    } else {
        update_signal_mask();
    }
}

bool RunLoop::contains(SourceId id) const {
    return sources_.contains(id);
}

// With a virtual clock run_once never waits, so an iteration that ran nothing means nothing will
// happen until the clock is advanced.
void RunLoop::run() {
    stopped_ = false;
    while (!stopped_) {
        const int calls = run_once(Duration::max());
        if (clock_.is_virtual() && calls == 0) {
            return;
        }
    }
}

// On a real clock the wait is the lesser of max_wait and the time to the earliest timer, or zero
// when one is already due. Example: max_wait 1 s with the next deadline 250 ms away waits 250 ms.
// Fd and signal callbacks run before timers in the same iteration.
int RunLoop::run_once(Duration max_wait) {
    Duration wait = Duration::zero();
    if (!clock_.is_virtual()) {
        wait = std::max(max_wait, Duration::zero());
        if (const auto next = next_deadline()) {
            const MonoTime now = clock_.now();
            wait = std::min(wait, *next > now ? *next - now : Duration::zero());
        }
    }
    const int calls = dispatch_fds(wait);
    return calls + dispatch_timers();
}

// The clock jumps from deadline to deadline, draining at each, so a timer that a callback adds
// with a deadline before end fires too. Example: now 0, d 100, timers at 30 and 70: drain, jump to
// 30, drain, jump to 70, drain, jump to 100, drain.
void RunLoop::advance(VirtualClock& clock, Duration d) {
    assert(&clock == &clock_);
    const MonoTime end = saturating_add(clock.now(), d);
    drain_until_idle();
    for (auto next = next_deadline(); next && *next <= end; next = next_deadline()) {
        if (*next > clock.now()) {
            clock.advance(*next - clock.now());
        }
        drain_until_idle();
    }
    if (end > clock.now()) {
        clock.advance(end - clock.now());
    }
    drain_until_idle();
}

std::optional<MonoTime> RunLoop::next_deadline() const {
    if (timer_queue_.empty()) {
        return std::nullopt;
    }
    return timer_queue_.begin()->first.first;
}

void RunLoop::drain_until_idle() {
    // Repeats zero-wait iterations until one runs no callback at all.
    while (run_once(Duration::zero()) > 0) {
    }
}

int RunLoop::dispatch_timers() {
    const MonoTime now = clock_.now();
    // Timers added by the callbacks below wait for the next iteration.
    std::vector<SourceId> due;
    for (const auto& [key, id] : timer_queue_) {
        if (key.first > now) {
            break;
        }
        due.push_back(id);
    }
    int calls = 0;
    // Each due id is looked up again, since earlier callbacks in this pass may have changed
    // sources_.
    for (const SourceId id : due) {
        const auto it = sources_.find(id);
        if (it == sources_.end()) {
            continue;  // removed by an earlier callback
        }
        const std::shared_ptr<Source> source = it->second;
        auto& timer = std::get<Source::Timer>(source->what);
        // The queue entry is moved, or a one-shot is erased from sources_, before the callback
        // runs, so the callback sees both maps in order; the local shared_ptr keeps the callback
        // alive.
        timer_queue_.erase(std::pair{timer.deadline, id});
        if (timer.interval > Duration::zero()) {
            // The new deadline is strictly after now, so the timer is not due again in this pass.
            timer.deadline = next_on_grid(timer.deadline, timer.interval, now);
            timer_queue_.emplace(std::pair{timer.deadline, id}, id);
        } else {
            sources_.erase(it);
        }
        timer.cb();
        ++calls;
    }
    return calls;
}

int RunLoop::dispatch_fds(Duration wait) {
    std::array<epoll_event, kMaxEvents> events{};
    const int ready = epoll_wait(epoll_.get(), events.data(), kMaxEvents, timeout_ms(wait));
    if (ready <= 0) {
        return 0;  // EINTR included: the timers are looked at all the same
    }
    int calls = 0;
    for (int i = 0; i < ready; ++i) {
        // The signalfd's tag is 0, which next_id() never hands out.
        const SourceId id = events[i].data.u64;
        if (id == kSignalFdTag) {
            calls += on_signal_fd();
            continue;
        }
        const auto it = sources_.find(id);
        if (it == sources_.end()) {
            // Removed by a callback earlier in this iteration; its event is dropped.
            continue;
        }
        const std::shared_ptr<Source> source = it->second;
        auto& watch = std::get<Source::Fd>(source->what);
        // The interest may have changed since epoll_wait.
        const unsigned happened = fd_events(events[i].events) & (watch.interest | kHangup | kError);
        if (happened != 0) {
            watch.cb(happened);
            ++calls;
        }
    }
    return calls;
}

int RunLoop::on_signal_fd() {
    // One read an iteration: a callback that raises its own signal cannot keep the loop here.
    std::array<signalfd_siginfo, kMaxSignalsPerRead> infos{};
    ssize_t got = -1;
    do {
        got = read(signal_fd_.get(), infos.data(), sizeof(infos));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return 0;
    }
    int calls = 0;
    // Reads return whole siginfo records, at most kMaxSignalsPerRead of them.
    const auto count = static_cast<std::size_t>(got) / sizeof(signalfd_siginfo);
    for (std::size_t i = 0; i < count; ++i) {
        calls += deliver_signal(static_cast<int>(infos[i].ssi_signo));
    }
    return calls;
}

// Targets are collected first, so callbacks that add or remove signal sources do not disturb the
// walk, and sources added now are not called for this signal. Reaping runs after the callbacks on
// every SIGCHLD, even when no SIGCHLD source exists.
int RunLoop::deliver_signal(int signo) {
    std::vector<SourceId> targets;
    for (const auto& [id, source] : sources_) {
        const auto* signal = std::get_if<Source::Signal>(&source->what);
        if (signal != nullptr && signal->signo == signo) {
            targets.push_back(id);
        }
    }
    int calls = 0;
    for (const SourceId id : targets) {
        const auto it = sources_.find(id);
        if (it == sources_.end()) {
            continue;
        }
        const std::shared_ptr<Source> source = it->second;
        std::get<Source::Signal>(source->what).cb(signo);
        ++calls;
    }
    if (signo == SIGCHLD) {
        calls += reap_children();
    }
    return calls;
}

// Each child is polled by its own pid without waiting, since one SIGCHLD may stand for several
// exits. Ids are copied first because on_exit may spawn or change children_.
int RunLoop::reap_children() {
    std::vector<SourceId> ids;
    for (const auto& [id, child] : children_) {
        ids.push_back(id);
    }
    int calls = 0;
    for (const SourceId id : ids) {
        const auto it = children_.find(id);
        if (it == children_.end() || it->second.pid <= 0) {
            continue;
        }
        // Only our own children: a waitpid(-1) would steal those that others wait for.
        int status = 0;
        pid_t reaped = -1;
        do {
            reaped = waitpid(it->second.pid, &status, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        // Still running.
        if (reaped == 0) {
            continue;
        }
        // Moved out and erased before on_exit runs, so a callback that spawns again finds a
        // consistent map.
        Child child = std::move(it->second);
        children_.erase(it);
        // Reaped by someone else (reaped < 0): there is no status to report.
        if (reaped > 0 && child.on_exit) {
            child.on_exit(status);
            ++calls;
        }
    }
    // Releases SIGCHLD once the last child is gone.
    update_signal_mask();
    return calls;
}

// wanted holds the signo of every signal source, plus SIGCHLD while children_ is non-empty. A
// signal that someone else blocked is never added to blocked_by_us_, so the loop never unblocks
// it. The order is: block the new ones, point the signalfd at wanted, then drop pending instances
// and unblock those no longer wanted. It returns false at the first failing call and keeps the
// changes made up to then.
bool RunLoop::update_signal_mask() {
    sigset_t wanted;
    sigemptyset(&wanted);
    for (const auto& [id, source] : sources_) {
        if (const auto* signal = std::get_if<Source::Signal>(&source->what)) {
            sigaddset(&wanted, signal->signo);
        }
    }
    if (!children_.empty()) {
        sigaddset(&wanted, SIGCHLD);
    }

    sigset_t current;
    if (sigprocmask(SIG_BLOCK, nullptr, &current) != 0) {
        return false;
    }
    sigset_t to_block;
    sigset_t to_release;
    sigemptyset(&to_block);
    sigemptyset(&to_release);
    for (int signo = 1; signo < NSIG; ++signo) {
        const bool want = has_signal(wanted, signo);
        if (want && !has_signal(current, signo)) {
            sigaddset(&to_block, signo);
        } else if (!want && has_signal(blocked_by_us_, signo)) {
            sigaddset(&to_release, signo);
        }
    }

    // Blocked before the signalfd listens, so that none is delivered the default way meanwhile.
    if (sigprocmask(SIG_BLOCK, &to_block, nullptr) != 0) {
        return false;
    }
    sigorset(&blocked_by_us_, &blocked_by_us_, &to_block);
    if (signalfd(signal_fd_.get(), &wanted, SFD_NONBLOCK | SFD_CLOEXEC) < 0) {
        return false;
    }

    for (int signo = 1; signo < NSIG; ++signo) {
        if (has_signal(to_release, signo)) {
            discard_pending(signo);
            sigdelset(&blocked_by_us_, signo);
        }
    }
    return sigprocmask(SIG_UNBLOCK, &to_release, nullptr) == 0;
}

}  // namespace valmon::runloop
