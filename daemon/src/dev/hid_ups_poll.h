#pragma once

#include "daemon/src/dev/device.h"

// The one-second poll of the values the UPS offers only as feature reports. A pass reads each
// report once, with the usual pause before each read, and waits on the run loop rather than
// blocking it: sockets, input reports and other timers are served meanwhile.
namespace valmond {

// Every second from one second on; a poll already running is replaced.
void start_feature_polling(ups_device* driver);
// Stops the poll; a pass in progress ends where it stands.
void stop_feature_polling();

// One tick. Skipped while the previous pass is still reading; a device that failed an I/O
// operation is reported as lost instead.
void ontimer_polling_feature_report_callback(ups_device* driver);
bool hid_ups_polling_pass_running();

}  // namespace valmond
