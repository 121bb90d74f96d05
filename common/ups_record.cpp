/*
 * Gives the availability bits and change flags of the UPS record their id ranges. The status
 * helpers pass ids to the status bit functions, while the property helpers take only property ids
 * and use each id itself as the bit index. The resets rebuild a part from its member defaults,
 * then set what a UPS not yet heard from holds.
 */
#include "common/ups_record.h"

#include "common/field_bits.h"

namespace valmon {
namespace {

// Property ids start where status ids end, so the low bits of the property bytes stay unused.
bool is_property_id(int id) {
    return id >= static_cast<int>(kStatusFieldCount) && id < static_cast<int>(kFieldCount);
}
bool is_field(int id) {
    return id >= 0 && id < static_cast<int>(kFieldCount);
}

}  // namespace

void reset_status_avail(ups_status& status) {
    reset_field_avail(status.fields);
}

bool is_status_avail(const ups_status& status, int id) {
    return is_status_field_avail(status.fields, id);
}

void set_status_avail(ups_status& status, int id) {
    set_status_field_avail(status.fields, id);
}

void clr_status_avail(ups_status& status, int id) {
    clr_status_field_avail(status.fields, id);
}

void reset_property_avail(ups_property& property) {
    reset_field_avail(property.fields);
}

bool is_property_avail(const ups_property& property, int id) {
    return is_property_id(id) && is_field_avail(property.fields, static_cast<std::size_t>(id));
}

void set_property_avail(ups_property& property, int id) {
    if (is_property_id(id)) {
        set_field_avail(property.fields, static_cast<std::size_t>(id));
    }
}

void clr_property_avail(ups_property& property, int id) {
    if (is_property_id(id)) {
        clr_field_avail(property.fields, static_cast<std::size_t>(id));
    }
}

// The three assignments repeat the member defaults, and the result is always true.
bool reset_status_data(ups_status& status) {
    status = ups_status{};
    status.util_present = true;
    status.comm_lost = true;
    status.state = UPS_STATE_COMM_LOST;
    return true;
}

// A fresh ups_property holds these three flags raised; after a reset they start lowered. The
// buzzer is on for any alarm setting but ALARM_OFF.
void reset_property_data(ups_property& property, const daemon_config& setting) {
    property = ups_property{};
    property.auto_restart = false;
    property.force_reboot = false;
    property.off_delay_supported = false;
    property.last_diagnostic_result = 6;
    property.last_power_event = 0;
    property.buzzer_state = setting.alarm != ALARM_OFF;
}

// Ids outside 0 to kFieldCount - 1 are ignored by set and clr and read as unchanged.
bool status_property_flags::is_changed(int id) const {
    return is_field(id) && flags_[id] != 0;
}

void status_property_flags::set(int id) {
    if (is_field(id)) {
        flags_[id] = 1;
    }
}

void status_property_flags::clr(int id) {
    if (is_field(id)) {
        flags_[id] = 0;
    }
}

}  // namespace valmon
