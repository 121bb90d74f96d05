#pragma once

#include <cstdint>
#include <span>

#include "common/ups_record.h"
#include "daemon/src/dev/hid_ups_context.h"
#include "platform/hid/backend.h"
#include "platform/hid/element.h"

// The way every value of the UPS reaches the record: converted, stored, reported as an event.
namespace valmond {

// Converts the row's raw value to its field's units, stores it and reports it to the event
// logic (old and new value), also when nothing changed. A feature value that changed asks the
// poll for a push.
void update_status_value(valmon::ups_record& ups, hid_ups_context& ctx, int row,
                         valmon::hid::ReportType type, std::int32_t raw);

// Reads the row's element of that type through the HID layer and updates its field. A failed
// read marks the device failed, without an event.
void set_status_value(valmon::ups_record& ups, hid_ups_context& ctx, int row,
                      valmon::hid::ReportType type);

// An input report arrived: every row it carries is updated, then a status push follows. A failed
// read loses communication.
// An I/O failure of the UPS: the device is marked failed and communication is lost; a UPS that
// went away counts as unplugged, not as failing.
void lose_communication(hid_ups_context& ctx, valmon::hid::IoError error);
void handle_input_report_callback(valmon::ups_record& ups, hid_ups_context& ctx,
                                  const valmon::hid::IoResult& result, valmon::hid::ReportType type,
                                  std::uint8_t report_id);

}  // namespace valmond
