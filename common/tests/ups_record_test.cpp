/*
 * Checks the UPS record helpers: the power-on values of a fresh record, the availability bits of
 * each part and the ids they accept, the two data resets and the change flags. The raw bytes are
 * read back, so the tests fix an availability bit at bit id % 8 of byte id / 8.
 */
#include "common/ups_record.h"

#include <gtest/gtest.h>

namespace valmon {
namespace {

TEST(UpsRecord, PowerOnValuesAreThoseOfAUpsNotYetHeardFrom) {
    const ups_record r;
    EXPECT_TRUE(r.status.util_present);
    EXPECT_TRUE(r.status.comm_lost);
    EXPECT_EQ(r.status.state, UPS_STATE_COMM_LOST);
    EXPECT_TRUE(r.property.buzzer_state);
    EXPECT_EQ(r.property.last_diagnostic_result, 6);
    EXPECT_TRUE(r.property.auto_restart);
    EXPECT_TRUE(r.property.force_reboot);
    EXPECT_TRUE(r.property.off_delay_supported);
    // No id in either part is available in a fresh record.
    for (int id = 0; id < static_cast<int>(kFieldCount); ++id) {
        EXPECT_FALSE(is_status_avail(r.status, id) || is_property_avail(r.property, id)) << id;
    }
    EXPECT_EQ(r.device, nullptr);
}

TEST(UpsRecord, PropertyBitsAreIndexedByTheFieldIdItself) {
    ups_property p;
    set_property_avail(p, FIELD_LAST_DIAGNOSTIC_DATE);
    // With bit id % 8 of byte id / 8, 0x20 in byte 3 is id 29, and the result, id 28, adds 0x10 to
    // give 0x30.
    EXPECT_EQ(p.fields[3], 0x20);
    set_property_avail(p, FIELD_LAST_DIAGNOSTIC_RESULT);
    EXPECT_EQ(p.fields[3], 0x30);
    EXPECT_TRUE(is_property_avail(p, 28));
    clr_property_avail(p, 28);
    EXPECT_EQ(p.fields[3], 0x20);

    // Status ids are not property ids, and ids past the record are ignored.
    set_property_avail(p, 3);
    set_property_avail(p, 40);
    EXPECT_EQ(p.fields[0], 0);
    EXPECT_FALSE(is_property_avail(p, 40));
    reset_property_avail(p);
    EXPECT_EQ(p.fields[3], 0);
}

TEST(UpsRecord, StatusBitsCoverIdsZeroToFifteen) {
    ups_status s;
    set_status_avail(s, FIELD_STATE);
    set_status_avail(s, FIELD_BATT_CAPACITY);
    set_status_avail(s, FIELD_MODEL_NAME);  // a property id: ignored
    EXPECT_EQ(s.fields[0], 0x01);
    EXPECT_EQ(s.fields[1], 0x80);
    EXPECT_TRUE(is_status_avail(s, 15));
    EXPECT_FALSE(is_status_avail(s, 16));
    reset_status_avail(s);
    EXPECT_FALSE(is_status_avail(s, 15));
}

TEST(UpsRecord, ResetsGiveTheDocumentedValues) {
    ups_record r;
    r.status.batt_capacity = 80;
    r.status.state = UPS_STATE_NORMAL;
    r.status.comm_lost = false;
    // The reset also clears availability, here of id 0.
    set_status_avail(r.status, 0);
    EXPECT_TRUE(reset_status_data(r.status));
    EXPECT_EQ(r.status.batt_capacity, 0);
    EXPECT_EQ(r.status.state, UPS_STATE_COMM_LOST);
    EXPECT_TRUE(r.status.comm_lost && r.status.util_present);
    EXPECT_FALSE(is_status_avail(r.status, 0));

    // Only ALARM_OFF silences the buzzer after a reset; ALARM_MUTE leaves it on.
    daemon_config setting;
    setting.alarm = ALARM_OFF;
    r.property.last_power_event = 3;
    reset_property_data(r.property, setting);
    EXPECT_FALSE(r.property.buzzer_state);
    // Unlike a fresh record, a reset lowers auto_restart.
    EXPECT_FALSE(r.property.auto_restart);
    EXPECT_EQ(r.property.last_diagnostic_result, 6);
    EXPECT_EQ(r.property.last_power_event, 0);
    setting.alarm = ALARM_MUTE;
    reset_property_data(r.property, setting);
    EXPECT_TRUE(r.property.buzzer_state);
}

TEST(UpsRecord, ChangeFlagsIgnoreIdsPastTheLast) {
    status_property_flags flags;
    flags.set(36);
    flags.set(40);
    EXPECT_TRUE(flags.is_changed(36));
    EXPECT_FALSE(flags.is_changed(37));
    EXPECT_FALSE(flags.is_changed(40));
    // Negative ids, like those past the last, are neither set nor reported.
    EXPECT_FALSE(flags.is_changed(-1));
    flags.reset();
    EXPECT_FALSE(flags.is_changed(36));
}

}  // namespace
}  // namespace valmon
