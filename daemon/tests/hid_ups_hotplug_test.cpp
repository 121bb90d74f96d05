#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "daemon/src/dev/hid_ups_connection.h"
#include "daemon/src/dev/hid_ups_poll.h"
#include "daemon/src/log.h"
#include "daemon/tests/hid_ups_fixture.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kCancelled = "\tThe UPS schedule was cancelled.\n";

using HidUpsHotPlug = HidUpsFixture;

TEST_F(HidUpsHotPlug, UnpluggingLosesCommunicationAndPluggingInRestoresIt) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_TRUE(is_timertask_running(TIMER_WATT));
    clear_log();
    received();

    bus_.unplug("ups");
    serve();
    EXPECT_FALSE(communicating());
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_COMM_LOST);
    EXPECT_THAT(log_messages(), ElementsAre(log_strings[1]));
    EXPECT_THAT(received(), HasSubstr("state=3\n"));
    EXPECT_FALSE(is_timertask_running(TIMER_WATT));
    EXPECT_FALSE(is_timertask_running(TIMER_MONITOR_PLIST_EVENT));
    EXPECT_EQ(hid_ups_state().g_feature_report_timer_ref, valmon::runloop::kNoSource);
    const std::size_t reads = io_.reads.size();
    advance(3s);
    EXPECT_EQ(io_.reads.size(), reads);  // no poll without a UPS

    plug("ups-complete");
    serve();
    EXPECT_TRUE(communicating());
    EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_NORMAL);
    EXPECT_THAT(log_messages(), ElementsAre(log_strings[1], log_strings[2], kCancelled));
    EXPECT_THAT(received(), HasSubstr("state=0\n"));
    EXPECT_TRUE(is_timertask_running(TIMER_WATT));
}

// Ten attempts, 10 s apart, then the periodic attempts end; plug-in notices still find a UPS.
TEST_F(HidUpsHotPlug, AUpsPluggedAfterTheRetriesEndedIsStillFound) {
    start_timertask(TIMER_DEV_REG, 1.0);
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    for (int attempt = 1; attempt <= 9; ++attempt) {
        advance(10s);
        EXPECT_EQ(g_dev_retry_count, attempt);
    }
    advance(10s);
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_CONNECT));
    EXPECT_FALSE(communicating());

    advance(60s);
    plug("ups-complete");
    serve();
    EXPECT_TRUE(communicating());
}

// Any vendor matches, so keyboards and mice are reported too; only a UPS counts.
TEST_F(HidUpsHotPlug, OtherHidDevicesNeitherConnectNorDisconnect) {
    plug("hid-not-ups", "keyboard");
    plug("ups-complete", "ups");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_EQ(io_.opens, 1);
    clear_log();

    bus_.unplug("keyboard");
    plug("hid-not-ups", "mouse");
    serve();
    EXPECT_TRUE(communicating());
    EXPECT_THAT(log_messages(), IsEmpty());
}

// The periodic attempt takes the devices present; one that is no UPS is passed over unopened.
TEST_F(HidUpsHotPlug, TheConnectTimerSkipsDevicesThatAreNoUps) {
    plug("hid-not-ups", "a-keyboard");
    plug("ups-complete", "b-ups");
    start_timertask(TIMER_DEV_CONNECT, 10.0);
    advance(10s);
    ASSERT_TRUE(communicating());
    EXPECT_FALSE(is_timertask_running(TIMER_DEV_CONNECT));
    EXPECT_EQ(io_.opens, 1);
    EXPECT_EQ(ctx().device_count, 2);
    EXPECT_TRUE(ctx().device_list[0].empty());
    EXPECT_EQ(ctx().device_list[1], "b-ups");
}

// Only the first 20 matching devices are candidates of a periodic attempt.
TEST_F(HidUpsHotPlug, TwentyCandidatesAtMost) {
    for (int i = 0; i < 20; ++i) {
        plug("hid-not-ups", "hid-" + std::to_string(100 + i));
    }
    plug("ups-complete", "ups");
    EXPECT_FALSE(ups_establish_communicaiton(ups_data));
    EXPECT_EQ(ctx().device_count, 20);
    // A plug-in notice names the UPS itself.
    register_and_connect();
    EXPECT_TRUE(communicating());
}

// The maker's ids, when set, narrow the search; by default every vendor and product matches.
TEST_F(HidUpsHotPlug, MatchingSettingsNarrowTheSearch) {
    plug("ups-complete");
    set_hid_ups_matching({.vendor_id = 0x1234});
    EXPECT_FALSE(ups_establish_communicaiton(ups_data));
    hid_ups_prepare(driver());  // the matching is taken when the manager is made
    set_hid_ups_matching({.vendor_id = 0xF055, .product_id_a = 0x0001});
    EXPECT_TRUE(ups_establish_communicaiton(ups_data));
}

TEST_F(HidUpsHotPlug, AnAttemptWhileConnectedChangesNothing) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    const auto timer = hid_ups_state().g_feature_report_timer_ref;
    const std::size_t reads = io_.reads.size();
    const int opens = io_.opens;

    EXPECT_TRUE(ups_establish_communicaiton(ups_data));
    ontry_connection();
    serve();
    EXPECT_EQ(io_.reads.size(), reads);
    EXPECT_EQ(io_.opens, opens);
    EXPECT_EQ(hid_ups_state().g_feature_report_timer_ref, timer);

    // Still one poll: one pass of nine reports.
    advance(1950ms);
    EXPECT_EQ(io_.reads.size(), reads + 9);
}

// Each candidate is tried once per attempt; what a failed initialisation registered is gone.
TEST_F(HidUpsHotPlug, AFailedInitialisationLeavesNothingBehind) {
    plug("ups-complete", "a");
    plug("ups-complete", "b");
    io_.failing_reads = 1000;
    EXPECT_FALSE(ups_establish_communicaiton(ups_data));
    EXPECT_EQ(io_.opens, 2);
    EXPECT_FALSE(ctx().connected);
    EXPECT_EQ(hid_ups_state().g_feature_report_timer_ref, valmon::runloop::kNoSource);

    clear_log();
    io_.failing_reads = 0;
    const std::size_t reads = io_.reads.size();
    bus_.unplug("a");
    bus_.unplug("b");
    advance(5s);
    EXPECT_THAT(log_messages(), IsEmpty());  // no removal callback was left registered
    EXPECT_EQ(io_.reads.size(), reads);

    plug("ups-complete", "c");
    serve();
    EXPECT_TRUE(ups_establish_communicaiton(ups_data));
}

}  // namespace
}  // namespace valmond::testing
