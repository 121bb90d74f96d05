/*
 * Exercises the device layer's wrappers over the fake driver that the event fixture binds to
 * ups_data, and checks each result against the driver's recorded calls. Controls guarded by a
 * property field reach the driver only once that field is available. Plain wrappers pass their
 * arguments and results straight through. Connecting, finishing and starting read or rewrite the
 * device cache file, and a record that was never started has no device, so every wrapper on it
 * fails.
 */
#include "daemon/src/dev/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/tests/event_fixture.h"

namespace valmond::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DeviceLayer = EventFixture;

// None of the three fields is available on the fixture's record, so each guard refuses before the
// driver is called.
TEST_F(DeviceLayer, GuardedControlsFailWithoutReachingTheDriver) {
    EXPECT_FALSE(ups_auto_restart(ups_data, true));
    EXPECT_FALSE(ups_force_reboot(ups_data, false));
    EXPECT_FALSE(ups_sensitivity_ctrl(ups_data, 1));
    EXPECT_THAT(fake_driver().calls, IsEmpty());

    for (const int id :
         {valmon::FIELD_VOLT_SENSITIVITY, valmon::FIELD_AUTO_RESTART, valmon::FIELD_FORCE_REBOOT}) {
        // Marking the fields available opens the guards, and the bools then reach the driver as 1
        // and 0.
        set_property_avail(ups_data.property, id);
    }
    EXPECT_TRUE(ups_auto_restart(ups_data, true));
    EXPECT_TRUE(ups_force_reboot(ups_data, false));
    EXPECT_TRUE(ups_sensitivity_ctrl(ups_data, 1));
    EXPECT_THAT(fake_driver().calls,
                ElementsAre("auto_restart 1", "force_reboot 0", "sensitivity_ctrl 1"));
}

TEST_F(DeviceLayer, PassThroughsForwardArgumentsAndResults) {
    EXPECT_TRUE(ups_sleep(ups_data, 180));
    EXPECT_TRUE(ups_shutdown(ups_data, -1));
    EXPECT_TRUE(ups_alarm_ctrl(ups_data, 3));
    EXPECT_TRUE(ups_feature_available(ups_data, 0));
    // A name in failing makes that driver entry return false, but the call is still recorded,
    // which is why the failed sleep and feature query appear below.
    fake_driver().failing = {"sleep", "feature_available"};
    EXPECT_FALSE(ups_sleep(ups_data, 60));
    EXPECT_FALSE(ups_feature_available(ups_data, 0));
    std::int32_t result = 0;
    // The test result comes back through the out-parameter; the return value only reports success.
    fake_driver().test_result = 4;
    EXPECT_TRUE(ups_diagnostic_result(ups_data, result));
    EXPECT_EQ(result, 4);
    EXPECT_THAT(fake_driver().calls,
                ElementsAre("sleep 180", "shutdown -1", "alarm_ctrl 3", "feature_available 0",
                            "sleep 60", "feature_available 0"));
}

TEST_F(DeviceLayer, FailedPollCleansUp) {
    EXPECT_TRUE(ups_status_polling(ups_data));
    // A failed poll is followed by a cleanup call, not by a retry.
    fake_driver().failing.insert("status_polling");
    EXPECT_FALSE(ups_status_polling(ups_data));
    EXPECT_THAT(fake_driver().calls, ElementsAre("status_polling", "status_polling", "cleanup"));
}

TEST_F(DeviceLayer, EverySuccessfulConnectionRewritesTheCache) {
    EXPECT_TRUE(ups_establish_communicaiton(ups_data));
    const std::string first = cache_text();
    EXPECT_EQ(first, "dev_type=0\n");
    // Deleting the cache between the two connections shows that each success writes it again, with
    // the same text.
    std::filesystem::remove(valmon::paths::device_cache());
    EXPECT_TRUE(ups_establish_communicaiton(ups_data));
    EXPECT_EQ(cache_text(), first);
    EXPECT_TRUE(dev_probe_done());
}

TEST_F(DeviceLayer, FailedOrDisabledDriverDoesNotConnect) {
    fake_driver().failing.insert("connect");
    EXPECT_FALSE(ups_establish_communicaiton(ups_data));
    EXPECT_FALSE(cache_exists());

    // With enabled false, the connection attempt fails before any driver entry is called.
    ups_device disabled = make_fake_driver();
    disabled.enabled = false;
    dev_install_driver(disabled);
    fake_driver().calls.clear();
    EXPECT_FALSE(ups_establish_communicaiton(ups_data));
    EXPECT_THAT(fake_driver().calls, IsEmpty());
}

TEST_F(DeviceLayer, FinishStoresTheCacheUnlessCommunicationIsLost) {
    // With communication lost, finish still calls done but keeps the cached text; in a power
    // failure it writes the record's own values over it.
    ups_data.status.state = valmon::UPS_STATE_COMM_LOST;
    valmon::fs::write_file_atomically(valmon::paths::device_cache(), "model_name=Kept\n", 0644);
    dev_finish(ups_data);
    EXPECT_EQ(cache_text(), "model_name=Kept\n");
    EXPECT_THAT(fake_driver().calls, ElementsAre("done"));

    ups_data.status.state = valmon::UPS_STATE_POWER_FAILURE;
    dev_finish(ups_data);
    EXPECT_EQ(cache_text(), "dev_type=0\n");
}

TEST_F(DeviceLayer, StartPreparesTheDriverAndRestoresTheCache) {
    valmon::fs::write_file_atomically(valmon::paths::device_cache(), "rating_volt=120000\n", 0644);
    // The record is emptied so that the rating seen afterwards can only come from the cache file
    // written above.
    ups_data = valmon::ups_record{};
    dev_start(ups_data);
    EXPECT_THAT(fake_driver().calls, ElementsAre("prepare"));
    EXPECT_EQ(ups_data.device, dev_lookup(0));
    EXPECT_EQ(ups_data.device->ups, &ups_data);
    EXPECT_EQ(ups_data.property.input_ratting_volt, 120000);
    EXPECT_TRUE(dev_register_plugin_notice(ups_data));
}

TEST(DeviceLayerWithoutDriver, OperationsOnAnUnboundRecordFail) {
    valmon::ups_record unbound;
    std::int32_t result = 0;
    EXPECT_FALSE(ups_cleanup(unbound));
    EXPECT_FALSE(ups_alarm_ctrl(unbound, 2));
    EXPECT_FALSE(ups_diagnostic_result(unbound, result));
    EXPECT_FALSE(dev_register_plugin_notice(unbound));
}

}  // namespace
}  // namespace valmond::testing
