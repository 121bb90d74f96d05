/*
 * Decides which summary rows have a value to show, using only the fields the daemon has reported
 * on the current connection. reported_fields::take merges the availability maps of one status and
 * one property message into a single bitset. Status ids come first and property ids start at
 * kStatusFieldCount. The row checks then read that bitset together with the message values. A
 * rating of zero or battery flags that cannot decide a state count as not reported, so those rows
 * stay hidden.
 */
#include "client/halvex/core/summary_rows.h"

namespace valmon::halvex {

void reported_fields::take(const ups_status& status, const ups_property& property) {
    // Ids below kStatusFieldCount are looked up in the status map and the rest in the property
    // map. Bits are only ever set here, so a field stays reported until clear().
    for (int id = 0; id < int(kStatusFieldCount); ++id) {
        if (is_status_avail(status, id)) {
            m_bits.set(std::size_t(id));
        }
    }
    for (int id = int(kStatusFieldCount); id < int(kFieldCount); ++id) {
        if (is_property_avail(property, id)) {
            m_bits.set(std::size_t(id));
        }
    }
}

std::optional<int> known_battery_state(const ups_status& status, const reported_fields& reported) {
    const bool charging_known = reported.has(FIELD_BATT_CHARGING);
    const bool discharging_known = reported.has(FIELD_BATT_DISCHARGING);
    // Charging is tested first, so a UPS flagging both charging and discharging reads as charging
    // (0).
    if (charging_known && status.batt_charging) {
        return 0;
    }
    if (discharging_known && status.batt_discharging) {
        return 1;
    }
    // Both flags known and neither set means fully charged (2). If only the charging flag is known
    // and it is false, on battery cannot be told from full, so the result is nullopt.
    if (charging_known && discharging_known) {
        return 2;
    }
    return std::nullopt;
}

int reported_rating_watts(const ups_property& property, const reported_fields& reported) {
    const bool known = reported.has(FIELD_OUTPUT_RATTING_WATT) && property.output_ratting_watt > 0;
    // The raw value is divided by 1000 into whole units: 1500000 gives 1500, and 999 gives 0 yet
    // still counts as reported because the raw value is positive.
    return known ? property.output_ratting_watt / 1000 : -1;
}

int reported_rating_va(const ups_property& property, const reported_fields& reported) {
    const bool known = reported.has(FIELD_APPARENT_POWER) && property.apparent_power > 0;
    return known ? property.apparent_power / 1000 : -1;
}

bool row_reported(summary_row row, const ups_status& status, const ups_property& property,
                  const reported_fields& reported) {
    switch (row) {
        case summary_row::model:
            return reported.has(FIELD_MODEL_NAME);
        case summary_row::rating:
            return reported_rating_watts(property, reported) >= 0 ||
                   reported_rating_va(property, reported) >= 0;
        case summary_row::power_condition:
            return reported.has(FIELD_PWR_CONDITION);
        case summary_row::battery:
            // The battery row shows with a capacity alone or with a decidable state alone.
            return reported.has(FIELD_BATT_CAPACITY) ||
                   known_battery_state(status, reported).has_value();
        case summary_row::runtime:
            return reported.has(FIELD_REMAIN_RUNTIME);
        case summary_row::load:
            return reported.has(FIELD_PERCENT_LOAD);
    }
    // Reached only for a value outside the enumerators, which hides the row.
    return false;
}

}  // namespace valmon::halvex
