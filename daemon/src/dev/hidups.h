#pragma once

#include <cstdint>
#include <string>

#include "daemon/src/dev/device.h"

// The USB HID UPS driver: the operations of driver type 0 in the driver table.
namespace valmond {

void hid_ups_prepare(ups_device* driver);
void hid_ups_done(ups_device* driver);
bool hid_ups_register_plugin(ups_device* driver);
bool hid_ups_unregister_plugin(ups_device* driver);
bool hid_ups_connect(ups_device* driver);
// An attempt started by hid_ups_connect is on its way; it reports its end to the device layer.
bool hid_ups_connecting(ups_device* driver);
bool hid_ups_status_polling(ups_device* driver);
bool hid_ups_cleanup(ups_device* driver);
bool hid_ups_sleep(ups_device* driver, std::int32_t seconds);
bool hid_ups_shutdown(ups_device* driver, std::int32_t seconds);
bool hid_ups_alarm_ctrl(ups_device* driver, std::int32_t code);
bool hid_ups_diagnostic_ctrl(ups_device* driver, std::int32_t code);
bool hid_ups_diagnostic_result(ups_device* driver, std::int32_t* result);
bool hid_ups_sensitivity_ctrl(ups_device* driver, std::int32_t level);
bool hid_ups_auto_restart(ups_device* driver, bool on);
bool hid_ups_force_reboot(ups_device* driver, bool on);
bool hid_ups_feature_available(ups_device* driver, std::int32_t feature);
bool hid_ups_present(ups_device* driver);
bool hid_ups_identity(ups_device* driver, std::string* text);
std::uint64_t hid_ups_writes_asked(ups_device* driver);
void hid_ups_after_writes(ups_device* driver, std::uint64_t since, writes_answered done);

}  // namespace valmond
