#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/daemon_config.h"
#include "common/ups_record.h"

// The application's copies of what the daemon reports. The property record and the settings
// record share the daemon's layout (common/); the status record has the application's own order.
namespace valmon::halvex {

using valmon::daemon_config;
using valmon::ups_property;

// The kind of a parsed message (of the last one, for a text of several).
enum response_kind : std::int32_t {
    RESPONSE_NONE = 0,
    RESPONSE_STATUS = 1,
    RESPONSE_CONFIG = 2,
    RESPONSE_STATUS_PUSH = 3,
    RESPONSE_CONFIG_PUSH = 4,
    RESPONSE_SETUP = 5,
    RESPONSE_VERSION = 6,
    RESPONSE_ENERGY = 7,
    RESPONSE_ENERGY_PUSH = 8,
};

// Status part, application order. Values as the daemon sends them.
struct ups_status {
    std::uint32_t mask{0};                 // never used
    std::array<std::uint8_t, 2> fields{};  // availability of ids 0..15
    std::uint32_t state{0};                // 3: the daemon has lost the UPS
    bool util_present{false};
    bool old_util_present{false};  // util_present at the previous summary refresh
    bool batt_charging{false};
    bool batt_discharging{false};
    bool boost{false};
    bool buck{false};
    bool comm_lost{true};
    bool alarm_muting{false};
    std::int32_t avr_level{0};  // never used
    std::int32_t util_volt{0};
    std::int32_t util_freq{0};
    std::int32_t output_volt{0};
    std::int32_t output_freq{0};
    std::int32_t percent_load{0};    // percent x 1000
    std::int32_t remain_runtime{0};  // seconds
    std::int32_t batt_capacity{0};   // percent
    std::int32_t pwr_condition{0};   // 0 normal .. 5 bucked
};

enum version_compatible : std::uint32_t {
    VERSION_COMPATIBLE_UNKNOWN = 0,
    VERSION_COMPATIBLE_YES = 1,
    VERSION_COMPATIBLE_NO = 2,
};

struct version_info {
    std::uint32_t major{0};
    std::uint32_t minor{0};
    std::uint32_t compatible{VERSION_COMPATIBLE_UNKNOWN};
};

// What the last list or "min_date" line of an ENERGY reply was.
enum energy_item : std::uint64_t {
    ENERGY_ITEM_DAY = 0,
    ENERGY_ITEM_WEEK = 1,
    ENERGY_ITEM_MONTH = 2,
    ENERGY_ITEM_YEAR = 3,
    ENERGY_ITEM_MIN_DATE = 4,
};

// The last ENERGY reply and ENERGY_PUSH. The strings are unset (has_*) until their first line.
struct energy_data {
    std::uint64_t item{ENERGY_ITEM_DAY};
    std::vector<std::string> array;  // Wh values as text
    std::string min_date;            // YYYYMMDD
    std::string update;              // YYYYMMDDHH
    std::string day;
    std::string month;
    std::string year;
    bool has_min_date{false};
    bool has_update{false};
    bool has_day{false};
    bool has_month{false};
    bool has_year{false};
};

// Availability bits of the application's status record (ids 0..15); the property record's are
// the shared ones in common/ups_record.h.
void reset_status_avail(ups_status& status);
bool is_status_avail(const ups_status& status, int id);
void set_status_avail(ups_status& status, int id);
void clr_status_avail(ups_status& status, int id);

}  // namespace valmon::halvex
