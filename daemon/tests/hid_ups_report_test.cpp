/*
 * Checks the HID UPS report layer against simulated UPS profiles. It checks that each feature
 * field's bit offset, found by summing the widths of the feature elements before it, matches the
 * descriptor and reads the same value as the value codec. It also checks that set-up reads retry
 * within a budget that a success refills, and that raw report values are converted into record
 * units and flagged as changed only when the stored value moves. Alarm values and unavailable
 * fields are covered too. The fixture tests plug a profile, register and connect, and require
 * communication before touching the shared ups_data record.
 */
#include "daemon/src/dev/hid_ups_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "daemon/src/dev/hid_ups_status.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/tests/hid_ups_fixture.h"
#include "platform/hid/value_codec.h"

namespace valmond::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using valmon::hid::ReportType;
using valmon::runloop::Duration;

// The profiles walked by the offset test; each runs under its own SCOPED_TRACE, so a failure names
// its profile.
constexpr const char* kAllProfiles[] = {
    "ups-complete",      "ups-feature-only", "ups-minutes-delays", "ups-minutes-delays-from-zero",
    "ups-shared-delays", "ups-no-alarm",     "ups-quirk-1",        "ups-quirk-2",
    "ups-quirk-3",       "ups-quirk-4",      "hid-not-ups"};

// The poll finds each field by adding up the widths of the report's feature elements before it;
// that must land where the descriptor put it, and read what the layer reads.
TEST(hid_ups_report_fields, SummedWidthsGiveEachFeatureFieldItsPlace) {
    for (const char* name : kAllProfiles) {
        SCOPED_TRACE(name);
        const auto loaded = valmon::hid::load_sim_profile(profile_path(name));
        ASSERT_TRUE(loaded.ok());
        const valmon::hid::SimProfile& profile = loaded.value();
        // init_usage_values fills the usage table from this profile's elements; clear_usage_values
        // after the loop empties it again for later tests.
        ASSERT_TRUE(init_usage_values(profile.elements));
        const valmon::hid::SimUps ups{profile};
        for (std::size_t i = 0; i < profile.elements.size(); ++i) {
            const valmon::hid::Element& e = profile.elements[i];
            // Input and output elements are skipped, since only feature fields are located by
            // summed widths here.
            if (e.report_type() != ReportType::feature) {
                continue;
            }
            // For element i, the summed widths of the earlier feature elements must equal the
            // bit_offset the descriptor recorded.
            EXPECT_EQ(feature_bit_offset(profile.elements, i), e.bit_offset) << "element " << i;
            // The report buffer SimUps serves for this element's report id, which both readers
            // below decode.
            const auto report = ups.report(ReportType::feature, e.report_id);
            ASSERT_TRUE(report);
            // Seeded with a value a field is unlikely to hold, so a read that reports success
            // without writing still fails the next check.
            std::int32_t value = 12345;
            ASSERT_TRUE(get_usage_value_by_buf(profile.elements, i, value, *report));
            // The poll's reader and the layer's extract_value must agree on the same buffer.
            EXPECT_EQ(value, valmon::hid::extract_value(*report, e)) << "element " << i;
        }
    }
    clear_usage_values();
}

using HidUpsReports = HidUpsFixture;

// A set-up read is retried three times at most, each after 500 ms; a success refills the budget.
TEST_F(HidUpsReports, SetUpReadsRetryWithinABudgetRefilledBySuccess) {
    plug("ups-complete");
    // Four failing reads use up the first attempt and all three retries, so set-up gives up: one
    // 100 ms pause before the first read, then a 500 ms wait before each retry, with four reads in
    // all.
    io_.failing_reads = 4;
    sleeper_.clear();
    register_and_connect();
    EXPECT_FALSE(communicating());
    EXPECT_THAT(sleeper_.pauses(), ElementsAre(100ms, 500ms, 500ms, 500ms));
    EXPECT_EQ(io_.reads.size(), 4u);

    // With three failures the last retry succeeds, and the fifth pause is 100 ms again, the start
    // of the next read's fresh budget; later pauses belong to the rest of set-up and are not
    // checked.
    io_.failing_reads = 3;
    sleeper_.clear();
    ASSERT_TRUE(ups_establish_communicaiton(ups_data));
    const std::vector<valmon::runloop::Duration> pauses = sleeper_.pauses();
    ASSERT_GE(pauses.size(), 5u);
    EXPECT_THAT(std::vector(pauses.begin(), pauses.begin() + 5),
                ElementsAre(100ms, 500ms, 500ms, 500ms, 100ms));
}

// One conversion row: the profile to plug, the usage row to feed, the raw report value and what
// the record must hold afterwards.
struct conversion_case {
    const char* profile;
    int row;
    std::int32_t raw;
    std::int64_t stored;
};

// Lets gtest name a failing parameter by profile, row and raw value.
void PrintTo(const conversion_case& c, std::ostream* os) {
    *os << c.profile << " row " << c.row << " raw " << c.raw;
}

// Maps a field id to the record member it is stored in, widened to int64 so every member compares
// with conversion_case::stored; an id with no entry fails the test and yields 0.
std::int64_t stored_value(int id) {
    const valmon::ups_status& s = ups_data.status;
    const valmon::ups_property& p = ups_data.property;
    switch (id) {
        case valmon::FIELD_BATT_CAPACITY:
            return s.batt_capacity;
        case valmon::FIELD_REMAIN_RUNTIME:
            return s.remain_runtime;
        case valmon::FIELD_UTIL_PRESENT:
            return s.util_present;
        case valmon::FIELD_BATT_DISCHARGING:
            return s.batt_discharging;
        case valmon::FIELD_UTIL_VOLT:
            return s.util_volt;
        case valmon::FIELD_UTIL_FREQ:
            return s.util_freq;
        case valmon::FIELD_PERCENT_LOAD:
            return s.percent_load;
        case valmon::FIELD_BUCK:
            return s.buck;
        case valmon::FIELD_BATT_VOLT:
            return p.batt_volt;
        case valmon::FIELD_OUTPUT_RATTING_WATT:
            return p.output_ratting_watt;
        case valmon::FIELD_APPARENT_POWER:
            return p.apparent_power;
        case valmon::FIELD_DEALY_BEFOR_STARTUP:
            return p.dealy_befor_startup;
        case valmon::FIELD_DELAY_BEFOR_SHUTDOWN:
            return p.delay_befor_shutdown;
        case valmon::FIELD_LOW_VOLT_TRANSFER:
            return p.low_volt_transfer;
        case valmon::FIELD_HIGH_VOLT_TRANSFER:
            return p.high_volt_transfer;
        case valmon::FIELD_VOLT_SENSITIVITY:
            return p.volt_sensitivity;
        default:
            ADD_FAILURE() << "no reader for field " << id;
            return 0;
    }
}

// A load this large is kept as it is rather than multiplied by 1000, which would not fit in 32
// bits.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Plain values pass through unchanged, unit exponents scale them, and minute delays are multiplied
// by 60, so 2 becomes 120, 3 becomes 180 and -1 becomes -60.
const conversion_case kConversions[] = {
    {"ups-complete", ROW_REMAINING_CAPACITY, 57, 57},
    {"ups-complete", ROW_REMAINING_CAPACITY, 120, 100},  // at most 100 percent
    {"ups-complete", ROW_RUN_TIME_TO_EMPTY, 900, 900},
    {"ups-complete", ROW_AC_PRESENT, 0, 0},
    {"ups-complete", ROW_DISCHARGING, 1, 1},
    {"ups-complete", ROW_BUCK, 1, 1},
    {"ups-complete", ROW_BATTERY_VOLTAGE, 2450, 24500},  // exponent 5: 24.50 V
    {"ups-complete", ROW_INPUT_VOLTAGE, 231, 231000},
    {"ups-complete", ROW_INPUT_FREQUENCY, 499, 49900},  // exponent -1: 49.9 Hz
    {"ups-complete", ROW_CONFIG_ACTIVE_POWER, 900, 900000},
    {"ups-complete", ROW_CONFIG_APPARENT_POWER, 1500, 1500000},
    {"ups-complete", ROW_PERCENT_LOAD, 37, 37000},  // raw, times 1000
    {"ups-complete", ROW_PERCENT_LOAD, kInt32Max, kInt32Max},
    {"ups-complete", ROW_DELAY_BEFORE_SHUTDOWN, 120, 120},
    {"ups-complete", ROW_DELAY_BEFORE_STARTUP, -1, -1},
    {"ups-complete", ROW_LOW_VOLTAGE_TRANSFER, 165, 165000},
    {"ups-complete", ROW_HIGH_VOLTAGE_TRANSFER, 285, 285000},
    {"ups-complete", ROW_SENSITIVITY, 2, 2},
    {"ups-minutes-delays", ROW_DELAY_BEFORE_SHUTDOWN, 2, 120},
    {"ups-minutes-delays", ROW_DELAY_BEFORE_STARTUP, -1, -60},
    {"ups-minutes-delays-from-zero", ROW_DELAY_BEFORE_SHUTDOWN, 0, 0},
    {"ups-minutes-delays-from-zero", ROW_DELAY_BEFORE_SHUTDOWN, 3, 180},
    // A load declared without a unit takes its own exponent, never one left over with a unit.
    {"ups-load-tenths", ROW_PERCENT_LOAD, 104, 10400},
    {"ups-load-unit-left-over", ROW_PERCENT_LOAD, 37, 37000},
    // Quirk bit 1: the raw rating times 1000; converted, it would be 0.
    {"ups-quirk-3", ROW_CONFIG_ACTIVE_POWER, 600, 600000},
    {"ups-quirk-4", ROW_CONFIG_ACTIVE_POWER, 1050, 1050000},
};

class hid_ups_conversion : public HidUpsFixture,
                           public ::testing::WithParamInterface<conversion_case> {};

TEST_P(hid_ups_conversion, StoresTheRawValueInRecordUnits) {
    const conversion_case& c = GetParam();
    plug(c.profile);
    register_and_connect();
    ASSERT_TRUE(communicating());
    // The row's field id selects the record member that stored_value reads before and after the
    // update.
    const int id = usage_values[c.row].field;
    // Clears change flags left by connecting, so the check below sees only this update.
    status_property_changed.reset();

    // The earlier value decides the expected change flag: a raw value that converts to what is
    // already stored must not be flagged.
    const std::int64_t before = stored_value(id);
    update_status_value(ups_data, ctx(), c.row, ReportType::feature, c.raw);
    EXPECT_EQ(stored_value(id), c.stored);
    EXPECT_EQ(is_status_property_changed(id), before != c.stored);
}

// One test per kConversions row, each plugging its own profile.
INSTANTIATE_TEST_SUITE_P(Rows, hid_ups_conversion, ::testing::ValuesIn(kConversions));

// AudibleAlarmControl is two flags: enabled (2 or 3) and muted (3), reported through id 23.
TEST_F(HidUpsReports, AlarmValuesSetTheEnabledAndMutedFlags) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    struct alarm_case {
        std::int32_t raw;
        bool enabled;
        bool muted;
    };
    // The order 3, 1, 2 changes each flag at least once: both set, both cleared, then enabled
    // alone.
    for (const alarm_case& c :
         {alarm_case{3, true, true}, alarm_case{1, false, false}, alarm_case{2, true, false}}) {
        update_status_value(ups_data, ctx(), ROW_AUDIBLE_ALARM, ReportType::feature, c.raw);
        EXPECT_EQ(ups_data.property.buzzer_state, c.enabled) << c.raw;
        EXPECT_EQ(ups_data.status.alarm_muting, c.muted) << c.raw;
    }
    EXPECT_TRUE(is_status_property_changed(valmon::FIELD_BUZZER_STATE));
}

// A value the record does not offer is left alone.
TEST_F(HidUpsReports, UnavailableFieldsKeepTheirValue) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    // With its availability bit cleared, the input-voltage row must not overwrite util_volt, which
    // keeps the 230000 it held after connecting.
    clr_status_avail(ups_data.status, valmon::FIELD_UTIL_VOLT);
    update_status_value(ups_data, ctx(), ROW_INPUT_VOLTAGE, ReportType::feature, 100);
    EXPECT_EQ(ups_data.status.util_volt, 230000);
}

}  // namespace
}  // namespace valmond::testing
