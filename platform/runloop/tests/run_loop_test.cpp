/*
 * Exercises RunLoop against a VirtualClock that only the test moves, and against a SystemClock
 * where real waiting or real child processes are needed. Timers, fd watches and signals are added
 * with add_timer, add_fd and add_signal, each returning a SourceId that remove, contains and
 * set_fd_interest accept, with kNoSource meaning the source was refused. Callbacks capture test
 * locals by reference and often change the loop from inside themselves, so the tests pin down how
 * removals and interest changes made mid-iteration take effect. The signal and child tests also
 * read the process signal mask, because the loop blocks a signal while it has a source for it.
 */
#include "platform/runloop/run_loop.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace valmon::runloop {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Owns both descriptors; reset() on one end closes it, which the hangup tests use to make the peer
// go away.
struct FdPair {
    UniqueFd a;
    UniqueFd b;
};

FdPair make_socketpair() {
    int fds[2] = {-1, -1};
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; non-blocking ends let a callback's read return at once when nothing is left.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    return FdPair{UniqueFd{fds[0]}, UniqueFd{fds[1]}};
}

// a: read end, b: write end.
FdPair make_pipe() {
    int fds[2] = {-1, -1};
    // fds[0] is the read end and fds[1] the write end, as pipe2 fills them.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    return FdPair{UniqueFd{fds[0]}, UniqueFd{fds[1]}};
}

bool blocked(int signo) {
    sigset_t current;
    // With a null new set, SIG_BLOCK changes nothing and only copies the current mask into
    // `current`.
    sigprocmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signo) == 1;
}

// Members initialise in declaration order, so start_ reads the clock after clock_ exists and loop_
// is built last on that same clock.
class VirtualLoopTest : public ::testing::Test {
protected:
    // Virtual time since the fixture was built; it moves only through clock_.advance or
    // loop_->advance.
    Duration elapsed() const { return clock_.now() - start_; }

    VirtualClock clock_;
    const MonoTime start_{clock_.now()};
    std::unique_ptr<RunLoop> loop_{RunLoop::create(clock_)};
};

// A period of 0s makes a one-shot; the 10s/10s timer repeats, so 100s gives one "once" at 1s and
// "every" at 10s, 20s, and so on up to 100s, ten times.
TEST_F(VirtualLoopTest, OneShotAndRepeatingTimersFireAtTheirVirtualTimes) {
    ASSERT_NE(loop_, nullptr);
    std::vector<std::pair<std::string, Duration>> fired;
    const SourceId once = loop_->add_timer(1s, 0s, [&] { fired.emplace_back("once", elapsed()); });
    const SourceId every =
        loop_->add_timer(10s, 10s, [&] { fired.emplace_back("every", elapsed()); });

    // Each callback sees the virtual time of its own deadline, so advance stops the clock at every
    // due deadline rather than jumping straight to 100s.
    loop_->advance(clock_, 100s);

    std::vector<std::pair<std::string, Duration>> expected = {{"once", 1s}};
    for (int i = 1; i <= 10; ++i) {
        expected.emplace_back("every", i * 10s);
    }
    EXPECT_THAT(fired, ElementsAreArray(expected));
    EXPECT_EQ(elapsed(), 100s);
    // A one-shot is gone once it has fired, while the repeating timer stays registered.
    EXPECT_FALSE(loop_->contains(once));
    EXPECT_TRUE(loop_->contains(every));
    // The last firing at 100s plus the 10s period.
    EXPECT_EQ(loop_->next_deadline(), start_ + 110s);
}

// The timer is first due at 10s with a 10s period; the clock jumps to 35s while nothing runs the
// loop.
TEST_F(VirtualLoopTest, RepeatingTimerThatFellBehindFiresOnceAndKeepsItsPhase) {
    ASSERT_NE(loop_, nullptr);
    std::vector<Duration> fired;
    loop_->add_timer(10s, 10s, [&] { fired.push_back(elapsed()); });

    clock_.advance(35s);  // three periods go by without the loop
    // Only the jump above moves the virtual clock, so run handles what is due at 35s and then
    // returns.
    loop_->run();
    EXPECT_THAT(fired, ElementsAre(35s));
    // 40s keeps the 10s, 20s, 30s grid of the first deadline; it is not 35s + 10s = 45s, and the
    // missed 10s, 20s and 30s firings are not made up.
    EXPECT_EQ(loop_->next_deadline(), start_ + 40s);

    loop_->advance(clock_, 5s);
    EXPECT_THAT(fired, ElementsAre(35s, 40s));
}

TEST_F(VirtualLoopTest, EqualDeadlinesFireInCreationOrderAndRemovalTakesEffectAtOnce) {
    ASSERT_NE(loop_, nullptr);
    std::vector<std::pair<std::string, Duration>> fired;
    auto note = [&](const char* name) { fired.emplace_back(name, elapsed()); };
    // Both ids start as kNoSource and are captured by reference, so a's callback sees the values
    // assigned after add_timer returns.
    SourceId a = kNoSource;
    SourceId c = kNoSource;
    a = loop_->add_timer(5s, 5s, [&] {
        note("a");
        loop_->remove(a);  // its own, while it runs
        loop_->remove(c);  // due in this same iteration
    });
    loop_->add_timer(5s, 0s, [&] {
        note("b");
        // Added with no delay while the 5s batch runs; it fires within the same advance at 5s,
        // after the timers already due.
        loop_->add_timer(0s, 0s, [&] { note("added"); });
    });
    c = loop_->add_timer(5s, 0s, [&] { note("c"); });
    loop_->add_timer(5s, 0s, [&] { note("d"); });

    loop_->advance(clock_, 20s);

    // c is due at 5s but never fires because a removed it first; "added" comes after d.
    EXPECT_THAT(fired, ElementsAre(Pair("a", 5s), Pair("b", 5s), Pair("d", 5s), Pair("added", 5s)));
    EXPECT_FALSE(loop_->contains(a));
    EXPECT_FALSE(loop_->contains(c));
    // a repeated every 5s but removed itself, and every other timer was a one-shot, so nothing is
    // left to wait for.
    EXPECT_EQ(loop_->next_deadline(), std::nullopt);
}

TEST_F(VirtualLoopTest, FdCallbackSilencesOtherReadySourcesAtOnce) {
    ASSERT_NE(loop_, nullptr);
    // Two fds ready in the same epoll batch and a due timer: whichever fd callback runs first
    // removes the timer and removes the other watch, or takes its interest away.
    for (const bool by_interest : {false, true}) {
        // The body runs twice: once the callback removes the other watch, once it sets the other
        // watch's interest to 0.
        SCOPED_TRACE(by_interest ? "interest taken away" : "removed");
        FdPair first = make_socketpair();
        FdPair second = make_socketpair();
        // One byte in each peer makes both a ends readable before run, so they land in the same
        // batch.
        ASSERT_EQ(write(first.b.get(), "x", 1), 1);
        ASSERT_EQ(write(second.b.get(), "x", 1), 1);

        int calls = 0;
        bool timer_fired = false;
        std::vector<SourceId> watches;
        SourceId timer = kNoSource;
        // Shared by both watches; calls counts how many times either one ran.
        auto silence_all = [&](unsigned) {
            ++calls;
            loop_->remove(timer);
            for (const SourceId id : watches) {
                if (by_interest) {
                    loop_->set_fd_interest(id, 0);
                } else {
                    loop_->remove(id);
                }
            }
        };
        watches.push_back(loop_->add_fd(first.a.get(), kReadable, silence_all));
        watches.push_back(loop_->add_fd(second.a.get(), kReadable, silence_all));
        // Due at once, so it is pending in the same iteration as the two ready fds.
        timer = loop_->add_timer(0s, 1s, [&] { timer_fired = true; });

        loop_->run();

        // Only the first fd callback ran; the second was silenced after its readiness had already
        // been collected.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(timer_fired);
        // In the interest pass the watches still exist and must go before the fds close at the end
        // of this iteration; in the removal pass these ids are already gone.
        for (const SourceId id : watches) {
            loop_->remove(id);
        }
    }
}

TEST_F(VirtualLoopTest, FdWatchFollowsItsInterest) {
    ASSERT_NE(loop_, nullptr);
    FdPair pair = make_socketpair();
    std::vector<unsigned> seen;
    std::string received;
    SourceId watch = kNoSource;
    // The callback reads watch through the reference, so it uses the id add_fd returned.
    watch = loop_->add_fd(pair.a.get(), kWritable, [&](unsigned events) {
        seen.push_back(events);
        if (events & kWritable) {
            loop_->set_fd_interest(watch, kReadable);
        }
        if (events & kReadable) {
            char buffer[16];
            const ssize_t got = read(pair.a.get(), buffer, sizeof(buffer));
            // A failed read returns -1, which is clamped to 0 so append never gets a huge size.
            received.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        }
    });
    ASSERT_NE(watch, kNoSource);

    // A fresh connected socket has buffer space, so it is writable straight away; the callback
    // then switches interest to readable only.
    loop_->run();
    EXPECT_THAT(seen, ElementsAre(kWritable));

    loop_->run();  // readable interest, nothing to read
    EXPECT_EQ(seen.size(), 1u);

    ASSERT_EQ(write(pair.b.get(), "ping", 4), 4);
    loop_->run();
    EXPECT_THAT(seen, ElementsAre(kWritable, kReadable));
    EXPECT_EQ(received, "ping");

    // Interest 0 keeps the watch registered, unlike remove, so the call still succeeds but "more"
    // is never reported.
    EXPECT_TRUE(loop_->set_fd_interest(watch, 0));
    ASSERT_EQ(write(pair.b.get(), "more", 4), 4);
    loop_->run();
    EXPECT_EQ(seen.size(), 2u);

    loop_->remove(watch);
    // Once removed, the id is stale and set_fd_interest refuses it.
    EXPECT_FALSE(loop_->set_fd_interest(watch, kReadable));
}

TEST_F(VirtualLoopTest, HangupAndErrorAreReportedWhateverTheInterest) {
    ASSERT_NE(loop_, nullptr);
    // One row per way of ending a connection: which end is watched, and which end act closes.
    struct Case {
        const char* name;
        FdPair (*make)();
        bool watch_b;  // watch b and act on a, else the other way round
        void (*act)(UniqueFd& other);
        unsigned expected;
    };
    // Pipe writer closed: the read end sees hangup; pipe reader closed: the write end sees an
    // error.
    const Case cases[] = {
        {"socket peer closed", make_socketpair, false, [](UniqueFd& fd) { fd.reset(); }, kHangup},
        {"pipe writer closed", make_pipe, false, [](UniqueFd& fd) { fd.reset(); }, kHangup},
        {"pipe reader closed", make_pipe, true, [](UniqueFd& fd) { fd.reset(); }, kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdPair fds = c.make();
        // References, so act resets the real member and closes that end.
        UniqueFd& watched = c.watch_b ? fds.b : fds.a;
        UniqueFd& other = c.watch_b ? fds.a : fds.b;
        unsigned seen = 0;
        SourceId id = kNoSource;
        // Interest 0: nothing is reported until the other end goes away.
        id = loop_->add_fd(watched.get(), 0, [&](unsigned events) {
            seen = events;
            // The hangup or error condition lasts, so the watch removes itself to be reported
            // once.
            loop_->remove(id);
        });
        loop_->run();
        EXPECT_EQ(seen, 0u);

        c.act(other);
        loop_->run();
        EXPECT_EQ(seen & c.expected, c.expected) << "events " << seen;
        // The interest is 0, so readable and writable are never passed on, even when the fd would
        // also be readable at end of file.
        EXPECT_EQ(seen & (kReadable | kWritable), 0u) << "events " << seen;
        EXPECT_FALSE(loop_->contains(id));
    }
}

TEST_F(VirtualLoopTest, PeerShutdownOfWritingConcernsOnlyAReader) {
    ASSERT_NE(loop_, nullptr);
    FdPair fds = make_socketpair();
    unsigned seen = 0;
    const SourceId id =
        loop_->add_fd(fds.a.get(), kWritable, [&](unsigned events) { seen |= events; });
    // b stops writing; a can still send to b, and only a reader of a sees end of file.
    shutdown(fds.b.get(), SHUT_WR);
    // A zero wait checks once for what is ready and returns without blocking.
    loop_->run_once(Duration::zero());
    EXPECT_EQ(seen, unsigned{kWritable});  // still writable, nothing else to say

    seen = 0;
    ASSERT_TRUE(loop_->set_fd_interest(id, kReadable));
    loop_->run_once(Duration::zero());
    // Once the interest includes kReadable, the peer's shutdown is reported as a hangup.
    EXPECT_EQ(seen & kHangup, unsigned{kHangup});
    loop_->remove(id);
}

TEST_F(VirtualLoopTest, SignalIsDeliveredOnTheLoop) {
    ASSERT_NE(loop_, nullptr);
    // The signal starts unblocked, so the check after add_signal measures the loop's own blocking.
    ASSERT_FALSE(blocked(SIGUSR1));
    std::vector<int> seen;
    const SourceId id = loop_->add_signal(SIGUSR1, [&](int signo) { seen.push_back(signo); });
    ASSERT_NE(id, kNoSource);
    EXPECT_TRUE(blocked(SIGUSR1));

    // The signal is blocked, so raise leaves it pending rather than running a handler.
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(seen.empty());  // not in the middle of whatever ran
    loop_->run();
    EXPECT_THAT(seen, ElementsAre(SIGUSR1));

    // One that arrives after the last source went away must not end the process.
    ASSERT_EQ(raise(SIGUSR1), 0);
    // remove unblocks SIGUSR1 while one is still pending; the process outliving this line, with
    // seen unchanged, shows that pending signal neither took its default action nor reached the
    // removed callback.
    loop_->remove(id);
    EXPECT_FALSE(blocked(SIGUSR1));
    EXPECT_THAT(seen, ElementsAre(SIGUSR1));
}

TEST(RunLoopTest, InvalidSourcesAreRefused) {
    VirtualClock clock;
    auto loop = RunLoop::create(clock);
    ASSERT_NE(loop, nullptr);
    // A null callback is refused.
    EXPECT_EQ(loop->add_timer(1s, 0s, nullptr), kNoSource);
    EXPECT_EQ(loop->add_fd(-1, kReadable, [](unsigned) {}), kNoSource);
    // SIGKILL can be neither blocked nor caught.
    EXPECT_EQ(loop->add_signal(SIGKILL, [](int) {}), kNoSource);
    EXPECT_EQ(loop->add_signal(0, [](int) {}), kNoSource);
    // Signal numbers from 1 to NSIG - 1 are valid; 0 and NSIG fall outside.
    EXPECT_EQ(loop->add_signal(NSIG, [](int) {}), kNoSource);
    EXPECT_EQ(loop->spawn({"/nonexistent/program"}, {}, [](int) {}), std::nullopt);
    // A failed spawn leaves no child to watch, so SIGCHLD stays unblocked.
    EXPECT_FALSE(blocked(SIGCHLD));
    // An id never handed out is ignored without failing.
    loop->remove(12345);
}

TEST(RunLoopTest, DestructorUnblocksTheSignalsItBlocked) {
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr2, nullptr), 0);  // already blocked by someone else

    VirtualClock clock;
    auto loop = RunLoop::create(clock);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->add_signal(SIGUSR1, [](int) {}), kNoSource);
    ASSERT_NE(loop->add_signal(SIGUSR2, [](int) {}), kNoSource);
    EXPECT_TRUE(blocked(SIGUSR1));
    // Destroying the loop with both signal sources still registered.
    loop.reset();

    EXPECT_FALSE(blocked(SIGUSR1));
    // SIGUSR2 was blocked before the loop existed, so the destructor leaves it blocked and undoes
    // only its own block of SIGUSR1.
    EXPECT_TRUE(blocked(SIGUSR2));
    // Restores the mask for the tests that follow.
    sigprocmask(SIG_UNBLOCK, &usr2, nullptr);
}

TEST(RunLoopTest, RealClockWaitsUntilTheNextTimer) {
    SystemClock clock;
    auto loop = RunLoop::create(clock);
    ASSERT_NE(loop, nullptr);
    bool fired = false;
    // Not a whole number of milliseconds: a wait rounded down would wake before the deadline.
    loop->add_timer(1500us, 0s, [&] { fired = true; });
    // With Duration::max() the single call waits for the timer itself; a wait rounded down to 1ms
    // would wake before 1.5ms with nothing due.
    EXPECT_EQ(loop->run_once(Duration::max()), 1);
    EXPECT_TRUE(fired);
}

// Children need real time to end.
class ChildLoopTest : public ::testing::Test {
protected:
    // An ASSERT failure in SetUp ends the test before its body runs.
    void SetUp() override {
        ASSERT_NE(loop_, nullptr);
        // A guard against a child that is never reaped: after 30s it records a failure and stops
        // run.
        loop_->add_timer(30s, 0s, [this] {
            ADD_FAILURE() << "children not reaped in time";
            loop_->stop();
        });
    }

    // Declared before loop_ so it exists when loop_ is created from it.
    SystemClock clock_;
    std::unique_ptr<RunLoop> loop_{RunLoop::create(clock_)};
};

TEST_F(ChildLoopTest, ChildrenAreReapedOnTheLoopWithTheirStatus) {
    std::map<std::string, int> statuses;
    // name is copied into each callback because the argument ends when record returns; the loop
    // stops after the second status, or run would go on until the 30s guard.
    auto record = [&](std::string name) {
        return [&, name](int status) {
            statuses.emplace(name, status);
            if (statuses.size() == 2) {
                loop_->stop();
            }
        };
    };
    ASSERT_TRUE(loop_->spawn({"/bin/true"}, {}, record("true")));
    ASSERT_TRUE(loop_->spawn({"/bin/sh", "-c", "exit 3"}, {}, record("exit 3")));
    // While the loop has children, SIGCHLD is blocked so their ends are handled on the loop.
    EXPECT_TRUE(blocked(SIGCHLD));

    loop_->run();

    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_TRUE(exited_ok(statuses.at("true")));
    ASSERT_TRUE(WIFEXITED(statuses.at("exit 3")));
    EXPECT_EQ(WEXITSTATUS(statuses.at("exit 3")), 3);
    EXPECT_FALSE(blocked(SIGCHLD));  // no child left to watch
}

TEST_F(ChildLoopTest, LeavesOtherChildrenToWhoeverWaitsForThem) {
    // Started outside the loop; its end also raises SIGCHLD while the loop has children.
    const auto other = spawn_process({"/bin/sh", "-c", "exit 7"});
    // other exits soon, and its status must still be there for wait_process at the end.
    ASSERT_TRUE(other);

    // The loop's child lives until its stdin closes.
    FdPair input = make_pipe();
    SpawnOptions options;
    // The child's stdin is the pipe's read end, so it lives until the write end closes.
    options.stdin_fd = input.a.get();
    std::optional<int> loop_child_status;
    ASSERT_TRUE(loop_->spawn({"/bin/sh", "-c", "read line"}, options, [&](int status) {
        loop_child_status = status;
        loop_->stop();
    }));
    input.a.reset();

    // A synchronous run elsewhere still gets its own status.
    const auto synchronous = run_process({"/bin/sh", "-c", "exit 5"});
    // run_process waits for its own child while the loop's child is still alive.
    ASSERT_TRUE(synchronous);
    ASSERT_TRUE(WIFEXITED(*synchronous));
    EXPECT_EQ(WEXITSTATUS(*synchronous), 5);
    // Closing the only write end gives the child's read end of input.
    input.b.reset();

    // SIGCHLD for other may arrive while this runs; the loop reaps only its own child, so
    // wait_process below still finds other's status.
    loop_->run();

    ASSERT_TRUE(loop_child_status);
    EXPECT_FALSE(exited_ok(*loop_child_status));  // read hit end of input
    const auto other_status = wait_process(*other);
    ASSERT_TRUE(other_status);
    ASSERT_TRUE(WIFEXITED(*other_status));
    EXPECT_EQ(WEXITSTATUS(*other_status), 7);
}

}  // namespace
}  // namespace valmon::runloop
