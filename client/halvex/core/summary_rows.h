#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>

#include "client/halvex/core/app_records.h"
#include "common/field_id.h"

// The summary page's rows of values. A UPS reports any subset of what the daemon can read: a row
// shows only once the daemon has sent its value on this connection, never a value kept from an
// earlier UPS or connection and never one made up.
namespace valmon::halvex {

enum class summary_row : std::size_t { model, rating, power_condition, battery, runtime, load };
inline constexpr std::size_t kSummaryRows = 6;

// The fields the daemon has sent since the connection began: the availability maps of every
// message taken in, gathered (the maps themselves are cleared after each refresh).
class reported_fields {
public:
    void take(const ups_status& status, const ups_property& property);
    bool has(int id) const { return id >= 0 && std::size_t(id) < kFieldCount && m_bits[id]; }
    void clear() { m_bits.reset(); }

private:
    std::bitset<kFieldCount> m_bits;
};

// 0 charging, 1 discharging, 2 fully charged; nullopt when the flags the UPS reports cannot tell
// (without the discharging flag, "not charging" may be on battery).
std::optional<int> known_battery_state(const ups_status& status, const reported_fields& reported);
// The rating in whole units, -1 for a part not reported (or reported as 0).
int reported_rating_watts(const ups_property& property, const reported_fields& reported);
int reported_rating_va(const ups_property& property, const reported_fields& reported);

bool row_reported(summary_row row, const ups_status& status, const ups_property& property,
                  const reported_fields& reported);

}  // namespace valmon::halvex
