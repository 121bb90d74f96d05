#include "client/halvex/core/shutdown_os_options.h"

#include <gtest/gtest.h>

namespace valmon::halvex {
namespace {

// The cached settings the sheet opens with: every trigger off, thresholds 30 %, 1 and 1 minute.
shutdown_os_choice unchanged() {
    return {false, 30, false, 1, false, 1};
}

TEST(ShutdownOsOptions, RequestHoldsOnlyWhatChangedInOrder) {
    const struct {
        const char* what;
        shutdown_os_choice chosen;
        std::string request;
    } cases[] = {
        {"nothing changed", unchanged(), ""},
        {"power-outage threshold 1 to 3",
         {false, 30, false, 3, false, 1},
         "SETUP\npower_outage_sd_os_thr=3\n\n"},
        {"low battery on, threshold kept",
         {true, 30, false, 1, false, 1},
         "SETUP\nlow_batt_sd_os=on\n\n"},
        {"nothing selected is no change",
         {false, std::nullopt, false, std::nullopt, false, std::nullopt},
         ""},
        {"everything",
         {true, 5, true, 10, true, 4},
         "SETUP\nlow_batt_sd_os=on\nlow_batt_sd_os_thr=5\npower_outage_sd_os=on\n"
         "power_outage_sd_os_thr=10\nlow_runtime_sd_os=on\nlow_runtime_sd_os_thr=4\n\n"},
    };
    for (const auto& c : cases) {
        daemon_config cached;
        cached.low_battery_shutdown_os = false;
        cached.low_battery_shutdown_os_threshold = 30;
        daemon_config next;
        EXPECT_EQ(shutdown_os_request(cached, c.chosen, next), c.request) << c.what;
    }
}

TEST(ShutdownOsOptions, ChangesGoToTheNextRecordAndLeaveTheCachedOne) {
    daemon_config cached;
    cached.low_runtime_shutdown_os = true;
    const daemon_config before = cached;
    daemon_config next;
    shutdown_os_request(cached, {false, 30, true, 7, false, 1}, next);
    EXPECT_EQ(cached, before);
    EXPECT_TRUE(next.power_outage_shutdown_os);
    EXPECT_EQ(next.power_outage_shutdown_os_threshold, 7);
    EXPECT_FALSE(next.low_runtime_shutdown_os);
    EXPECT_EQ(next.low_battery_shutdown_os_threshold, 30);
}

}  // namespace
}  // namespace valmon::halvex
