#include "daemon/src/dev/hid_ups_poll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/diagnostic.h"
#include "daemon/src/log.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/timers.h"
#include "daemon/tests/hid_ups_fixture.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using valmon::hid::ReportType;
using valmon::runloop::Duration;
using valmon::runloop::MonoTime;

constexpr const char* kAcPresent = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";
constexpr const char* kRunTime = "0x84:0x04/0x84:0x24/0x85:0x68";
constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
constexpr const char* kAlarm = "0x84:0x04/0x84:0x24/0x84:0x5A";
// Logged by every connection in service mode.
constexpr const char* kCancelled = "\tThe UPS schedule was cancelled.\n";
constexpr const char* kFailureRun =
    "\tThe UPS failed right after connecting: it is tried again after a pause that grows while "
    "it keeps failing.\n";
// A connection that has held this long is no failure of a run.
constexpr Duration kSteady = 10s;

// The complete profile's feature-only values, by report, in table order of their first row.
const std::vector<int> kCompletePass = {2, 4, 16, 20, 23, 22, 24, 18, 25};

class HidUpsPoll : public HidUpsFixture {
protected:
    // Connects the profile; `connected_at_` is when the poll timer was started.
    std::shared_ptr<valmon::hid::SimUps> connect(std::string_view profile) {
        auto ups = plug(profile);
        register_and_connect();
        EXPECT_TRUE(communicating());
        connected_at_ = now();
        received();
        io_.reads.clear();
        return ups;
    }
    // Runs the loop up to `at` after the connection.
    void run_until(Duration at) { advance(connected_at_ + at - now()); }

    // When each read of that feature report happened, after the connection.
    std::vector<Duration> read_times(int id) const {
        std::vector<Duration> out;
        for (const auto& r : io_.reads) {
            if (r.type == ReportType::feature && r.id == id) {
                out.push_back(r.at - connected_at_);
            }
        }
        return out;
    }

    MonoTime connected_at_{};
};

TEST_F(HidUpsPoll, EachReportIsReadOncePerPassAHundredMillisecondsApart) {
    connect("ups-complete");
    run_until(1950ms);
    EXPECT_EQ(io_.feature_ids(), kCompletePass);
    for (std::size_t i = 0; i < io_.reads.size(); ++i) {
        EXPECT_EQ(io_.reads[i].at - connected_at_, 1s + 100ms * static_cast<int>(i + 1)) << i;
    }
    EXPECT_FALSE(hid_ups_polling_pass_running());
}

TEST_F(HidUpsPoll, AChangedValueUpdatesTheRecordAndPushesOnce) {
    auto ups = connect("ups-complete");
    set(*ups, kRunTime, 1200);
    run_until(2s);
    EXPECT_EQ(ups_data.status.remain_runtime, 1200);
    const std::string push = received();
    EXPECT_THAT(push, HasSubstr("battery_remainingtime=1200\n"));
    EXPECT_EQ(push.find("STATUS_PUSH"), push.rfind("STATUS_PUSH"));

    run_until(3s);  // nothing changed
    EXPECT_THAT(received(), IsEmpty());
}

// A commanded test that the UPS never shows is decided on the third polled "no test", with
// nothing else changing: the pass that decided it pushes the result.
TEST_F(HidUpsPoll, ASelfTestDecidedByAPollIsPushed) {
    connect("ups-complete");
    request_diagnostic();  // as once the UPS took the test command
    run_until(2950ms);
    EXPECT_THAT(received(), IsEmpty());
    run_until(3950ms);
    EXPECT_EQ(ups_data.property.last_diagnostic_result, 1);
    const std::string push = received();
    EXPECT_THAT(push, HasSubstr("\ndiagnostic_result=1\n"));
    EXPECT_EQ(push.find("STATUS_PUSH"), push.rfind("STATUS_PUSH"));
}

TEST_F(HidUpsPoll, RequestsAndInputReportsAreServedWhileAPassWaits) {
    auto ups = connect("ups-complete");
    run_until(1250ms);
    ASSERT_TRUE(hid_ups_polling_pass_running());

    send_all(client_.get(), "STATUS\n\n");
    EXPECT_THAT(received(), HasSubstr("STATUS\n"));
    EXPECT_TRUE(hid_ups_polling_pass_running());

    set(*ups, kAcPresent, 0);
    ASSERT_TRUE(bus_.send_input("ups", 3));
    const std::string push = received();
    EXPECT_FALSE(ups_data.status.util_present);
    EXPECT_THAT(push, HasSubstr("ac_present=no\n"));
    EXPECT_TRUE(hid_ups_polling_pass_running());
    EXPECT_TRUE(logged(log_strings[3]));

    run_until(1950ms);
    EXPECT_FALSE(hid_ups_polling_pass_running());
    EXPECT_EQ(io_.feature_ids(), kCompletePass);
}

TEST_F(HidUpsPoll, AnEmptyInputReportIsPassedOverAndTheNextOnesAreRead) {
    auto ups = connect("ups-complete");
    io_.empty_inputs = 1;
    set(*ups, kAcPresent, 0);
    ASSERT_TRUE(bus_.send_input("ups", 3));
    EXPECT_THAT(received(), HasSubstr("ac_present=no\n"));

    set(*ups, kAcPresent, 1);
    ASSERT_TRUE(bus_.send_input("ups", 3));
    EXPECT_THAT(received(), HasSubstr("ac_present=yes\n"));
    EXPECT_TRUE(communicating());
}

// Input stops after a failed read: communication is lost and comes back with a new connection,
// whose input reports are read again.
TEST_F(HidUpsPoll, AFailedInputReadLosesCommunicationAndReconnects) {
    auto ups = connect("ups-complete");
    run_until(kSteady);
    clear_log();
    io_.failing_inputs = 1;
    ASSERT_TRUE(bus_.send_input("ups", 3));
    serve();
    EXPECT_TRUE(communicating());
    EXPECT_THAT(log_messages(), ElementsAre(log_strings[1], log_strings[2], kCancelled));

    set(*ups, kAcPresent, 0);
    ASSERT_TRUE(bus_.send_input("ups", 3));
    EXPECT_THAT(received(), HasSubstr("ac_present=no\n"));
}

// Retries stretch a pass past the next tick, which is skipped.
TEST_F(HidUpsPoll, RetriesArePacedAndATickDuringAPassIsSkipped) {
    connect("ups-complete");
    io_.failing_reads = 2;
    run_until(3500ms);
    EXPECT_THAT(read_times(2), ElementsAre(1100ms, 1600ms, 2100ms, 3100ms));
    EXPECT_THAT(read_times(25), ElementsAre(2900ms));
    EXPECT_TRUE(communicating());
}

// So soon after connecting, the failure waits a pause before the next connection.
TEST_F(HidUpsPoll, AReadThatKeepsFailingLosesCommunicationAndReconnects) {
    connect("ups-complete");
    clear_log();
    io_.failing_reads = 4;
    run_until(2600ms);
    std::vector<Duration> tries = read_times(2);
    ASSERT_GE(tries.size(), 4u);
    tries.resize(4);
    EXPECT_THAT(tries, ElementsAre(1100ms, 1600ms, 2100ms, 2600ms));
    // The rest of the pass is dropped; registration runs again at once and finds the UPS
    // still plugged in.
    for (const Duration at : read_times(4)) {
        EXPECT_GE(at, 2600ms);
    }
    EXPECT_FALSE(communicating());
    run_until(3599ms);  // the pause
    EXPECT_FALSE(communicating());
    run_until(5400ms);
    EXPECT_TRUE(communicating());
    EXPECT_THAT(log_messages(), ElementsAre(log_strings[1], kFailureRun, kCancelled));
}

// A UPS whose reads fail right after each connection is tried again after a pause that doubles
// up to half a minute; the run is logged as it begins and as it ends, and a connection that
// holds ends it.
TEST_F(HidUpsPoll, AUpsThatFailsRightAfterConnectingIsTriedAfterAGrowingPause) {
    connect("ups-complete");
    run_until(kSteady);
    clear_log();
    std::vector<Duration> pauses;
    for (int failure = 0; failure < 7; ++failure) {
        io_.failing_inputs = 1;
        ASSERT_TRUE(bus_.send_input("ups", 3));
        const MonoTime lost = now();
        serve();
        while (!communicating() && now() - lost < 60s) {
            advance(100ms);
        }
        pauses.push_back(now() - lost);
    }
    // Each reconnection also takes the connection's own set-up.
    const Duration setup = pauses.front();
    for (Duration& pause : pauses) {
        pause -= setup;
    }
    EXPECT_THAT(pauses, ElementsAre(0s, 1s, 2s, 4s, 8s, 16s, 30s));
    // The first failure came after a connection that held: only the next ones make the run.
    EXPECT_THAT(log_messages(), ElementsAre(log_strings[1], log_strings[2], kCancelled,
                                            log_strings[1], kFailureRun, kCancelled, kCancelled,
                                            kCancelled, kCancelled, kCancelled, kCancelled));

    clear_log();
    advance(kSteady);
    EXPECT_THAT(log_messages(),
                ElementsAre("\tCommunication is steady again after 6 failed connections.\n"));
    io_.failing_inputs = 1;
    ASSERT_TRUE(bus_.send_input("ups", 3));
    serve();
    advance(100ms);
    EXPECT_TRUE(communicating());
}

// A UPS on the bus whose set-up keeps failing (its feature reads fail, as a UPS's may right after
// it re-enumerates) is tried again after the growing pause until it answers, whichever way it was
// lost, and at start-up past the ten periodic attempts. The log says once that attempts go on
// and once that the UPS is back.
TEST_F(HidUpsPoll, AUpsWhoseSetUpFailsIsTriedUntilItAnswers) {
    constexpr const char* kSetUpRun =
        "\tThe UPS does not answer as it is set up: it is tried again after a pause that grows "
        "while it keeps failing.\n";
    enum class way { failed_read, replug, start_up };
    for (const way how : {way::failed_read, way::replug, way::start_up}) {
        SCOPED_TRACE(static_cast<int>(how));
        // As a daemon that has not found its UPS yet.
        for (const int id : {TIMER_DEV_REG, TIMER_DEV_CONNECT, TIMER_WATT,
                             TIMER_MONITOR_POWER_EVENT, TIMER_MONITOR_PLIST_EVENT}) {
            stop_timertask(id);
        }
        bus_.unplug("ups");
        hid_ups_cleanup(driver());
        reset_reconnect_pause();
        ups_data.status.comm_lost = true;
        clear_log();
        io_.opens = 0;
        constexpr int kForever = 1 << 30;
        if (how == way::start_up) {
            io_.failing_reads = kForever;
            plug("ups-complete");
            start_timertask(TIMER_DEV_CONNECT, 10.0);
            register_and_connect();
        } else {
            connect("ups-complete");
            run_until(kSteady);
            clear_log();
            io_.opens = 0;
            io_.failing_reads = kForever;
            if (how == way::failed_read) {
                io_.failing_inputs = 1;
                ASSERT_TRUE(bus_.send_input("ups", 3));
                serve();
            } else {
                const auto ups = std::make_shared<valmon::hid::SimUps>(load("ups-complete"));
                bus_.unplug("ups");
                serve();
                advance(2s);
                ASSERT_TRUE(bus_.plug("ups", ups));
                serve();
            }
        }
        // Longer than the ten periodic attempts of the start.
        for (int step = 0; step < 1500; ++step) {
            advance(100ms);
        }
        EXPECT_FALSE(communicating());
        EXPECT_GE(io_.opens, 8);  // 1, 2, 4, 8, 16 and then every 30 seconds
        EXPECT_LE(io_.opens, 20);

        io_.failing_reads = 0;
        const MonoTime answering = now();
        while (!communicating() && now() - answering < 60s) {
            advance(100ms);
        }
        EXPECT_TRUE(communicating());
        EXPECT_LE(now() - answering, 32s);
        advance(kSteady);
        const auto messages = log_messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), kSetUpRun), 1);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), log_strings[1]),
                  how == way::start_up ? 0 : 1);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), log_strings[2]), 0);
        EXPECT_THAT(messages.back(), HasSubstr("Communication is steady again after"));
        stop_timertask(TIMER_DEV_CONNECT);
    }
}

// Two UPSes on the bus from the start, the one taken first failing every set-up: the other is
// connected within the pause. Once it has left the bus, the failing one is tried again on its
// pause, and the other is found again within one pause as it comes back; the failing one's own
// comings and goings never drop it. The working one reports less than most.
TEST_F(HidUpsPoll, AUpsThatKeepsFailingItsSetUpHidesNoOther) {
    const auto opened = [&](std::string_view key) {
        return std::count(io_.opened.begin(), io_.opened.end(), key);
    };
    const auto until_communicating = [&] {
        const MonoTime from = now();
        while (!communicating() && now() - from < 60s) {
            advance(100ms);
        }
        return now() - from;
    };
    io_.failing_devices = {"z-failing"};
    plug("ups-minimal", "a-working");
    plug("ups-complete", "z-failing");
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    register_and_connect();
    // Reported last by the plug-in notices, the failing one is taken first.
    ASSERT_FALSE(io_.opened.empty());
    EXPECT_EQ(io_.opened.front(), "z-failing");
    EXPECT_LE(until_communicating(), 30s);
    ASSERT_TRUE(communicating());
    EXPECT_EQ(io_.opened.back(), "a-working");
    stop_timertask(TIMER_DEV_CONNECT);

    advance(kSteady);
    const auto ups = std::make_shared<valmon::hid::SimUps>(load("ups-minimal"));
    bus_.unplug("a-working");
    serve();
    io_.opened.clear();
    advance(40s);
    EXPECT_FALSE(communicating());
    EXPECT_GE(opened("z-failing"), 4);  // after 1, 2, 4, 8 and 16 seconds
    ASSERT_TRUE(bus_.plug("a-working", ups));
    serve();
    EXPECT_LE(until_communicating(), 30s);
    EXPECT_TRUE(communicating());
    EXPECT_EQ(io_.opened.back(), "a-working");

    // The failing one leaving and coming back beside it never drops the one connected.
    advance(kSteady);
    const std::size_t opens = io_.opened.size();
    for (int replug = 0; replug < 3; ++replug) {
        bus_.unplug("z-failing");
        serve();
        EXPECT_TRUE(communicating()) << "replug " << replug;
        ASSERT_TRUE(
            bus_.plug("z-failing", std::make_shared<valmon::hid::SimUps>(load("ups-complete"))));
        serve();
        advance(5s);
        EXPECT_TRUE(communicating()) << "replug " << replug;
    }
    EXPECT_EQ(io_.opened.size(), opens);
}

// A UPS that takes the connection and then does not answer in the bus's time: the first request
// that gets no answer ends the set-up, without a retry; the attempt comes back after the growing
// pause, and connects once the UPS answers.
TEST_F(HidUpsPoll, AUpsThatDoesNotAnswerEndsItsSetUpAtTheFirstRequest) {
    io_.silent_reads = 1 << 30;
    plug("ups-complete");
    sleeper_.clear();
    register_and_connect();
    EXPECT_FALSE(communicating());
    EXPECT_THAT(sleeper_.pauses(), ElementsAre(kReportPause));
    ASSERT_EQ(io_.reads.size(), 1u);

    io_.silent_reads = 0;
    const MonoTime answering = now();
    while (!communicating() && now() - answering < 5s) {
        advance(100ms);
    }
    ASSERT_TRUE(communicating());
    EXPECT_GE(io_.opens, 2);
}

// The UPS has no alarm control: refusing the alarm setting is no I/O failure.
TEST_F(HidUpsPoll, AMissingControlDoesNotStopThePoll) {
    auto ups = connect("ups-no-alarm");
    EXPECT_FALSE(ctx().device_fail);
    set(*ups, kCapacity, 80);
    run_until(2s);
    EXPECT_EQ(ups_data.status.batt_capacity, 80);

    set(*ups, kAcPresent, 0);
    ASSERT_TRUE(bus_.send_input("ups", 3));
    serve();
    EXPECT_TRUE(logged(log_strings[3]));
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_POWER_FAILURE);
}

// A write the UPS refused leaves the device failed; the next tick reconnects it.
TEST_F(HidUpsPoll, AFailedWriteIsTurnedIntoAReconnection) {
    connect("ups-complete");
    run_until(kSteady);
    connected_at_ = now();
    clear_log();
    io_.failing_writes = true;
    hid_ups_alarm_ctrl(driver(), 1);
    EXPECT_TRUE(ctx().device_fail);
    io_.failing_writes = false;

    run_until(1s);
    EXPECT_TRUE(communicating());
    EXPECT_FALSE(ctx().device_fail);
    EXPECT_THAT(log_messages(), ElementsAre("\tUPS I/O control fail!\n", log_strings[1],
                                            log_strings[2], kCancelled));
}

TEST_F(HidUpsPoll, FeatureOnlyUtilityIsSeenByThePoll) {
    auto ups = connect("ups-feature-only");
    ASSERT_TRUE(is_status_avail(ups_data.status, valmon::FIELD_UTIL_PRESENT));
    set(*ups, kAcPresent, 0);
    run_until(2500ms);
    EXPECT_FALSE(ups_data.status.util_present);
    EXPECT_TRUE(logged(log_strings[3]));
    EXPECT_THAT(received(), HasSubstr("ac_present=no\n"));
}

// Quirk bit 0: the alarm, test and sensitivity are polled although they have input elements.
TEST_F(HidUpsPoll, QuirkOnePollsControlsThatAlsoComeAsInput) {
    auto ups = connect("ups-quirk-1");
    run_until(1950ms);
    EXPECT_EQ(io_.feature_ids(), kCompletePass);

    set(*ups, kAlarm, 1);  // both its input and its feature field
    run_until(2950ms);
    EXPECT_FALSE(ups_data.property.buzzer_state);

    set(*ups, kAlarm, 3);
    ASSERT_TRUE(bus_.send_input("ups", 5));
    serve();
    EXPECT_TRUE(ups_data.status.alarm_muting);
}

TEST_F(HidUpsPoll, UnpluggingDuringAPassEndsIt) {
    connect("ups-complete");
    run_until(1350ms);
    ASSERT_TRUE(hid_ups_polling_pass_running());
    bus_.unplug("ups");
    serve();
    EXPECT_FALSE(hid_ups_polling_pass_running());
    EXPECT_FALSE(communicating());
    const std::size_t reads = io_.reads.size();
    run_until(5s);
    EXPECT_EQ(io_.reads.size(), reads);
}

}  // namespace
}  // namespace valmond::testing
