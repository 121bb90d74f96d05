/*
 * Checks the USB HID UPS controls against simulated UPS profiles. Each `kControls` case plugs a
 * profile, registers and connects through `HidUpsFixture`, runs one control on driver type 0, and
 * compares three things: the return value, every feature report written, and the log. The
 * remaining tests cover side effects on `ups_data`, the cancel that connecting performs, which
 * features are available, refused writes, and how the self-test result reads while the mains is
 * out.
 */
#include "daemon/src/dev/hid_ups_controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "daemon/src/dev/hid_ups_status.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/tests/hid_ups_fixture.h"

namespace valmond::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

enum class control { sleep, shutdown, alarm, diagnostic, sensitivity };

// `writes` are compared in order against `io_.written_hex()`. `log`, when set, must be the only
// message logged after the control runs.
struct control_case {
    const char* profile;
    control op;
    std::int32_t arg;
    bool result;
    std::vector<std::string> writes;  // feature reports, id byte first
    const char* log;                  // nullptr: nothing
};

// Lets gtest name a failing case by its profile, op number and argument.
void PrintTo(const control_case& c, std::ostream* os) {
    *os << c.profile << " op " << static_cast<int>(c.op) << " " << c.arg;
}

// Driver 0 is the HID UPS driver that `attach_driver` installs. The final `return false` is
// reached only for a value outside the enum.
bool run(control op, std::int32_t arg) {
    ups_device* const driver = dev_lookup(0);
    switch (op) {
        case control::sleep:
            return hid_ups_sleep(driver, arg);
        case control::shutdown:
            return hid_ups_shutdown(driver, arg);
        case control::alarm:
            return hid_ups_alarm_ctrl(driver, arg);
        case control::diagnostic:
            return hid_ups_diagnostic_ctrl(driver, arg);
        case control::sensitivity:
            return hid_ups_sensitivity_ctrl(driver, arg);
    }
    return false;
}

constexpr const char* kCancelled = "\tThe UPS schedule was cancelled.\n";

// Bytes after the id are little-endian. "16b400" is id 0x16 with 0x00b4 = 180 s, "160807" is
// 0x0708 = 1800 s, and "ffff" is -1. In the minutes profile, "160200" holds 2, so 90 s rounds up
// to 2 min. A sleep writes the start-up delay (id 0x17) first, then the shut-down delay (id 0x16).
// A failing case expects no write at all.
const control_case kControls[] = {
    // Start-up delay first, then the shut-down delay.
    {"ups-complete",
     control::sleep,
     180,
     true,
     {"170000", "16b400"},
     "\tThe UPS will be turned off at 3 min., 0 sec. later.\n"},
    {"ups-complete",
     control::sleep,
     5,
     true,
     {"170000", "160a00"},
     "\tThe settings of UPS shutdown time is 5 sec. which will be adjust to 10 sec. for fiting "
     "this UPS specification and the UPS will be turned off at 10 sec. later.\n"},
    // Without physical limits the start-up value is -1, and so is a cancel.
    {"ups-complete",
     control::shutdown,
     1800,
     true,
     {"17ffff", "160807"},
     "\tThe UPS will be turned off at 30 min., 0 sec. later.\n"},
    {"ups-complete", control::shutdown, -1, true, {"17ffff", "16ffff"}, kCancelled},
    {"ups-complete",
     control::sleep,
     40000,
     false,
     {},
     "\tThe settings of UPS shutdown time is 11 hr., 6 min., 40 sec. which is out of this UPS "
     "specification. The UPS will not be turned off.\n"},
    // Minutes: 90 s is held as 2 minutes; a cancel is the range's -60 s, logical -1.
    {"ups-minutes-delays",
     control::sleep,
     90,
     true,
     {"170000", "160200"},
     "\tThe settings of UPS shutdown time is 1 min., 30 sec. which will be adjust to 2 min., 0 "
     "sec. for fiting this UPS specification and the UPS will be turned off at 2 min., 0 sec. "
     "later.\n"},
    {"ups-minutes-delays", control::shutdown, -1, true, {"17ffff", "16ffff"}, kCancelled},
    {"ups-minutes-delays",
     control::sleep,
     1800,
     false,
     {},
     "\tThe settings of UPS shutdown time is 30 min., 0 sec. which is out of this UPS "
     "specification. The UPS will not be turned off.\n"},
    // Minutes from 0 have no cancel value: nothing may be written, least of all 0.
    {"ups-minutes-delays-from-zero",
     control::shutdown,
     -1,
     false,
     {},
     "\tThe settings of UPS shutdown time is 23 hr., 59 min., 59 sec. which is out of this UPS "
     "specification. The UPS will not be turned off.\n"},
    {"ups-minutes-delays-from-zero", control::sleep, 90, true, {"170000", "160200"}, nullptr},
    // One report holds both delays, shut-down first: each write keeps the other.
    {"ups-shared-delays", control::sleep, 180, true, {"16ffff0000", "16b4000000"}, nullptr},
    {"ups-complete", control::alarm, 1, true, {"04a00a01"}, nullptr},
    {"ups-complete", control::alarm, 3, true, {"04a00a03"}, nullptr},
    {"ups-no-alarm", control::alarm, 2, false, {}, nullptr},
    {"ups-complete", control::diagnostic, 1, true, {"1801"}, nullptr},
    {"ups-complete", control::sensitivity, 2, true, {"1902"}, nullptr},
    {"ups-complete", control::sensitivity, 3, false, {}, nullptr},
};

// Parameterises `HidUpsFixture` over `control_case`, one instance per table entry.
class hid_ups_control : public HidUpsFixture, public ::testing::WithParamInterface<control_case> {};

// Connecting already writes (it cancels any scheduled turn-off) and logs. Clearing `io_.writes`
// and the log afterwards leaves only the control's own effects to compare.
TEST_P(hid_ups_control, WritesExactlyTheReportBytes) {
    const control_case& c = GetParam();
    plug(c.profile);
    register_and_connect();
    ASSERT_TRUE(communicating());
    io_.writes.clear();
    clear_log();

    EXPECT_EQ(run(c.op, c.arg), c.result);
    EXPECT_THAT(io_.written_hex(), ElementsAreArray(c.writes));
    if (c.log != nullptr) {
        EXPECT_THAT(log_messages(), ElementsAre(c.log));
    }
    // Only a write that the UPS refused marks the device failed.
    EXPECT_FALSE(ctx().device_fail);
}

INSTANTIATE_TEST_SUITE_P(Controls, hid_ups_control, ::testing::ValuesIn(kControls));

using HidUpsControls = HidUpsFixture;

// Resetting `status_property_changed` first means any flag seen later must come from the controls.
TEST_F(HidUpsControls, ControlsChangeTheRecordWithoutAnEvent) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    status_property_changed.reset();

    // Alarm 1 leaves `buzzer_state` false. Alarm 3 then has nothing to mute, so it writes no
    // report and leaves `alarm_muting` unset.
    EXPECT_TRUE(hid_ups_alarm_ctrl(driver(), 1));
    EXPECT_FALSE(ups_data.property.buzzer_state);
    io_.writes.clear();
    EXPECT_TRUE(hid_ups_alarm_ctrl(driver(), 3));  // nothing to mute
    EXPECT_THAT(io_.writes, IsEmpty());
    EXPECT_FALSE(ups_data.status.alarm_muting);

    // The record takes the new sensitivity, yet neither field is flagged as a changed status
    // property, so no event follows.
    EXPECT_TRUE(hid_ups_sensitivity_ctrl(driver(), 0));
    EXPECT_EQ(ups_data.property.volt_sensitivity, 0);
    EXPECT_FALSE(is_status_property_changed(valmon::FIELD_BUZZER_STATE));
    EXPECT_FALSE(is_status_property_changed(valmon::FIELD_VOLT_SENSITIVITY));
}

// Connecting cancels any scheduled turn-off; where the UPS cannot hold a cancel, it is left alone.
TEST_F(HidUpsControls, ConnectingNeverWritesZeroToAMinutesDelay) {
    // No write may start with id 16 or 17, and report 22 (0x16) must still hold its profile bytes,
    // 16 0a 00. With no usable cancel here, feature 0 reads as unavailable.
    auto ups = plug("ups-minutes-delays-from-zero");
    register_and_connect();
    ASSERT_TRUE(communicating());
    for (const std::string& w : io_.written_hex()) {
        EXPECT_NE(w.substr(0, 2), "16") << w;
        EXPECT_NE(w.substr(0, 2), "17") << w;
    }
    EXPECT_EQ(ups->report(valmon::hid::ReportType::feature, 22),
              std::vector<std::uint8_t>({0x16, 0x0A, 0x00}));
    EXPECT_FALSE(hid_ups_feature_available(driver(), 0));
    EXPECT_FALSE(ctx().device_fail);
}

// The complete profile offers feature 0 but not feature 1. `ups_auto_restart` and
// `ups_force_reboot` both answer false.
TEST_F(HidUpsControls, TheStandardOffDelayFitsOnlyWhereTheUpsCountsThatFar) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_TRUE(hid_ups_feature_available(driver(), 0));
    EXPECT_FALSE(hid_ups_feature_available(driver(), 1));
    EXPECT_FALSE(ups_auto_restart(ups_data, true));
    EXPECT_FALSE(ups_force_reboot(ups_data, true));
}

// The write is asked of the UPS; its refusal, known later, is logged and marks the device.
TEST_F(HidUpsControls, ARefusedWriteIsLoggedAndMarksTheDevice) {
    // `hid_ups_sleep` still returns true with `failing_writes` set. The refusal shows up only
    // through `device_fail` and the logged I/O failure.
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    clear_log();
    io_.failing_writes = true;
    EXPECT_TRUE(hid_ups_sleep(driver(), 180));
    EXPECT_TRUE(ctx().device_fail);
    EXPECT_THAT(log_messages(), Contains("\tUPS I/O control fail!\n"));
}

TEST_F(HidUpsControls, AnAbortedTestReadsAsNoneWhileTheMainsIsOut) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    // Stores 4 in the ROW_TEST feature value directly, as if the UPS had reported it. The result
    // reads back as 4 while `util_present` is true and as 6 once it is false.
    update_status_value(ups_data, ctx(), ROW_TEST, valmon::hid::ReportType::feature, 4);
    std::int32_t result = 0;
    ASSERT_TRUE(hid_ups_diagnostic_result(driver(), &result));
    EXPECT_EQ(result, 4);
    ups_data.status.util_present = false;
    ASSERT_TRUE(hid_ups_diagnostic_result(driver(), &result));
    EXPECT_EQ(result, 6);
}

}  // namespace
}  // namespace valmond::testing
