/*
 * Tests how the OS-shutdown sheet's choices become a SETUP request and changes to the cached
 * daemon config. Only fields that differ from what the sheet showed are sent or applied, in the
 * order low battery, power outage, low runtime, with each trigger's switch before its threshold.
 */
#include "client/halvex/core/shutdown_os_options.h"

#include <gtest/gtest.h>

namespace valmon::halvex {
namespace {

// What the sheet showed when it opened: every trigger off, thresholds 30 %, 1 and 1 minute.
shutdown_os_choice shown() {
    // Each trigger is a switch and an optional threshold, in the order low battery, power outage,
    // low runtime.
    return {{{false, 30}, {false, 1}, {false, 1}}};
}

TEST(ShutdownOsOptions, RequestHoldsOnlyWhatChangedInOrder) {
    const struct {
        const char* what;
        shutdown_os_choice chosen;
        std::string request;
    } cases[] = {
        {"nothing changed", shown(), ""},
        {"power-outage threshold 1 to 3",
         {{{false, 30}, {false, 3}, {false, 1}}},
         "SETUP\npower_outage_sd_os_thr=3\n\n"},
        {"low battery on, threshold kept",
         {{{true, 30}, {false, 1}, {false, 1}}},
         "SETUP\nlow_batt_sd_os=on\n\n"},
        {"nothing selected is no change",
         {{{false, std::nullopt}, {false, std::nullopt}, {false, std::nullopt}}},
         ""},
        {"everything",
         {{{true, 5}, {true, 10}, {true, 4}}},
         "SETUP\nlow_batt_sd_os=on\nlow_batt_sd_os_thr=5\npower_outage_sd_os=on\n"
         "power_outage_sd_os_thr=10\nlow_runtime_sd_os=on\nlow_runtime_sd_os_thr=4\n\n"},
    };
    for (const auto& c : cases) {
        // An empty string means no request is sent; a null threshold counts as unchanged rather
        // than cleared.
        EXPECT_EQ(shutdown_os_request(shown(), c.chosen), c.request) << c.what;
    }
}

// The cached settings moved on after the sheet opened: only the user's changes are put in.
TEST(ShutdownOsOptions, ConfirmedChangesLeaveWhatChangedElsewhere) {
    daemon_config config;
    config.power_outage_shutdown_os = true;
    config.power_outage_shutdown_os_threshold = 5;
    config.low_runtime_shutdown_os_threshold = 8;
    daemon_config expected = config;
    expected.low_battery_shutdown_os = true;
    expected.low_runtime_shutdown_os_threshold = 2;
    // Only the low-battery switch and the low-runtime threshold differ from shown(), so the
    // power-outage values set in config survive even though they differ from the sheet.
    apply_shutdown_os_changes(shown(), {{{true, 30}, {false, 1}, {false, 2}}}, config);
    EXPECT_EQ(config, expected);
}

}  // namespace
}  // namespace valmon::halvex
