#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// A UPS that answers every request slowly, but within the bus's own limit, is connected and
// monitored; neither it nor a silent or failing UPS beside it holds the daemon's sockets.
namespace valmon::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
// Far above the target, well under a second; before, STATUS waited many seconds.
constexpr seconds kPromptAnswer{2};

std::size_t logged(const std::string& message) {
    return times_logged(paths::log_file(), message);
}

std::string set_capacity(int percent) {
    return std::string{"set "} + kCapacity + " " + std::to_string(percent) + "\n";
}

// STATUS says the UPS is connected and shows the charge it reports.
auto connected_at(int charge) {
    return [line = "battery_capacity=" +
                   std::to_string(charge)](const std::optional<std::string>& reply) {
        return has_line(reply, "communication_lost=no") && has_line(reply, line);
    };
}

class FaultSlowUps : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::mkdir(sim_dir().c_str(), 0700), 0);
        ::setenv("VALMON_HID_SIM", sim_dir().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VALMON_HID_SIM");
        if (daemon_.pid() > 0) {
            EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        }
    }

    // A UPS on the bus before the daemon starts, answering each request `delay` late.
    bool slow_ups(Upssim& ups, const std::string& profile, const std::string& name,
                  milliseconds delay, int charge) {
        return ups.start(UPSSIM_PATH, profile, sim_dir(), {"--name", name}) &&
               ups.replug_after(set_capacity(charge) + "slow " + std::to_string(delay.count()) +
                                "\n");
    }

    std::string sim_dir() const { return root_.file("/sim"); }

    TempRoot root_;
    Valmond daemon_{VALMOND_PATH};
};

struct slow_answers {
    milliseconds delay;
    const char* profile;
    // Its set-up's requests at that delay, and a margin.
    seconds set_up;

    friend void PrintTo(const slow_answers& a, std::ostream* out) {
        *out << a.delay.count() << " ms a reply, " << a.profile;
    }
};

class FaultSlowUpsSetUp : public FaultSlowUps,
                          public ::testing::WithParamInterface<slow_answers> {};

// The daemon starts with the slow UPS on the bus: it is connected and shows its values, and
// STATUS is answered promptly all along its set-up and polls.
TEST_P(FaultSlowUpsSetUp, IsConnectedAndTheSocketsAreServedMeanwhile) {
    Upssim ups;
    ASSERT_TRUE(slow_ups(ups, GetParam().profile, "ups", GetParam().delay, 77));
    ASSERT_TRUE(daemon_.start());
    const StatusWatch setting_up = watch_status(connected_at(77), GetParam().set_up);
    EXPECT_TRUE(setting_up.done) << "never connected; the last STATUS:\n"
                                 << setting_up.last.value_or("(none)");
    EXPECT_LT(setting_up.slowest, kPromptAnswer);
    // Its polls are as slow: the sockets stay served, and a new charge is shown.
    ASSERT_TRUE(ups.send(set_capacity(41)));
    const StatusWatch polled = watch_status(connected_at(41), seconds{20});
    EXPECT_TRUE(polled.done);
    EXPECT_LT(polled.slowest, kPromptAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FaultSlowUpsSetUp,
    ::testing::Values(slow_answers{milliseconds{700}, PROFILE_PATH, seconds{40}},
                      slow_answers{milliseconds{2000}, MINIMAL_PROFILE_PATH, seconds{40}}),
    [](const auto& info) { return std::to_string(info.param.delay.count()) + "ms"; });

// A slow UPS beside one that never answers a report and one that fails every set-up, all on
// the bus as the daemon starts: the slow one is connected, and the others' tries never hold
// the sockets.
TEST_F(FaultSlowUps, ASlowUpsBesideASilentAndAFailingOneIsConnected) {
    Upssim slow;
    Upssim silent;
    Upssim failing;
    ASSERT_TRUE(slow_ups(slow, PROFILE_PATH, "slow", milliseconds{700}, 77));
    ASSERT_TRUE(silent.start(UPSSIM_PATH, PROFILE_PATH, sim_dir(), {"--name", "silent"}));
    ASSERT_TRUE(silent.replug_after(set_capacity(11) + "silent\n"));
    ASSERT_TRUE(failing.start(UPSSIM_PATH, PROFILE_PATH, sim_dir(), {"--name", "failing"}));
    ASSERT_TRUE(failing.replug_after(set_capacity(22) + "failsetups 1000000\n"));
    ASSERT_TRUE(daemon_.start());
    const StatusWatch setting_up = watch_status(connected_at(77), seconds{50});
    EXPECT_TRUE(setting_up.done) << "never connected; the last STATUS:\n"
                                 << setting_up.last.value_or("(none)");
    EXPECT_LT(setting_up.slowest, kPromptAnswer);
    // The others are tried again meanwhile: the connected one stays, and the sockets served.
    const StatusWatch after =
        watch_status([](const std::optional<std::string>&) { return false; }, seconds{6});
    EXPECT_TRUE(connected_at(77)(after.last)) << after.last.value_or("(none)");
    EXPECT_LT(after.slowest, kPromptAnswer);
}

// A connected UPS turns slow: it stays connected and its values still update. Then it falls
// silent: communication is lost. It answers again (still slowly) and is found again. The
// sockets are served promptly throughout.
TEST_F(FaultSlowUps, AConnectedUpsTurnsSlowThenSilentAndAnswersAgain) {
    Upssim ups;
    // Few reports: its set-up at a second a request is short.
    ASSERT_TRUE(ups.start(UPSSIM_PATH, MINIMAL_PROFILE_PATH, sim_dir()));
    ASSERT_TRUE(ups.send(set_capacity(90)));
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(wait_until([] { return connected_at(90)(status()); }, seconds{20}));

    ASSERT_TRUE(ups.send("slow 1000\n" + set_capacity(63)));
    const StatusWatch slow = watch_status(connected_at(63), seconds{20});
    EXPECT_TRUE(slow.done) << slow.last.value_or("(none)");
    EXPECT_LT(slow.slowest, kPromptAnswer);
    EXPECT_EQ(logged("\tCommunication is lost."), 0u);

    ASSERT_TRUE(ups.send("silent\n"));
    const StatusWatch silent = watch_status(
        [](const std::optional<std::string>& reply) {
            return has_line(reply, "communication_lost=yes") && has_line(reply, "state=3");
        },
        seconds{30});
    EXPECT_TRUE(silent.done) << silent.last.value_or("(none)");
    EXPECT_LT(silent.slowest, kPromptAnswer);
    EXPECT_EQ(logged("\tCommunication is lost."), 1u);

    ASSERT_TRUE(ups.send("answer\n" + set_capacity(58)));
    const StatusWatch back = watch_status(connected_at(58), seconds{50});
    EXPECT_TRUE(back.done) << back.last.value_or("(none)");
    EXPECT_LT(back.slowest, kPromptAnswer);
}

}  // namespace
}  // namespace valmon::e2e
