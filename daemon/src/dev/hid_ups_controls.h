#pragma once

#include <cstdint>

#include "daemon/src/dev/hid_ups_context.h"

// Writes that change the UPS: its turn-off schedule, alarm, self-test and input sensitivity.
namespace valmond {

// The shut-down delay the daemon asks for as standard, in seconds.
inline constexpr std::int32_t kStandardOffDelay = 1800;

enum class control_write : std::uint8_t {
    written,     // on its way to the UPS, after the requests already asked of it
    no_element,  // the UPS has no such control: nothing was asked of it
    failed,      // no UPS connected to ask
};

// Converts the physical value to the row's feature element's logical value and writes it on the
// device's worker; the other fields of the report keep what the UPS holds. A write the UPS
// refuses or does not answer is logged and marks the device failed, so the poll reconnects it
// and reads the UPS afresh.
control_write set_feature_usage_value(hid_ups_context& ctx, int row, std::int32_t physical);

// Whether a shut-down delay of `seconds` fits the UPS's DelayBeforeShutdown.
bool off_delay_fits(const hid_ups_context& ctx, std::int32_t seconds);

// Turns the UPS off after `shutdown_seconds` (negative: cancels a scheduled turn-off) with the
// start-up value `startup`. A delay the UPS cannot hold is logged and nothing is written.
bool hid_ups_offon(ups_device* driver, std::int32_t shutdown_seconds, std::int32_t startup);

}  // namespace valmond
