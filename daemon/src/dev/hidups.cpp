#include "daemon/src/dev/hidups.h"

// Placeholders until the HID driver is built: no UPS is ever found and every control fails.
namespace valmond {

void hid_ups_prepare(ups_device* /*driver*/) {}
void hid_ups_done(ups_device* /*driver*/) {}
bool hid_ups_register_plugin(ups_device* /*driver*/) {
    return false;
}
bool hid_ups_unregister_plugin(ups_device* /*driver*/) {
    return false;
}
bool hid_ups_connect(ups_device* /*driver*/) {
    return false;
}
bool hid_ups_status_polling(ups_device* /*driver*/) {
    return false;
}
bool hid_ups_cleanup(ups_device* /*driver*/) {
    return false;
}
bool hid_ups_sleep(ups_device* /*driver*/, std::int32_t /*seconds*/) {
    return false;
}
bool hid_ups_shutdown(ups_device* /*driver*/, std::int32_t /*seconds*/) {
    return false;
}
bool hid_ups_alarm_ctrl(ups_device* /*driver*/, std::int32_t /*code*/) {
    return false;
}
bool hid_ups_diagnostic_ctrl(ups_device* /*driver*/, std::int32_t /*code*/) {
    return false;
}
bool hid_ups_diagnostic_result(ups_device* /*driver*/, std::int32_t* /*result*/) {
    return false;
}
bool hid_ups_sensitivity_ctrl(ups_device* /*driver*/, std::int32_t /*level*/) {
    return false;
}
bool hid_ups_auto_restart(ups_device* /*driver*/, bool /*on*/) {
    return false;
}
bool hid_ups_force_reboot(ups_device* /*driver*/, bool /*on*/) {
    return false;
}
bool hid_ups_feature_available(ups_device* /*driver*/, std::int32_t /*feature*/) {
    return false;
}

}  // namespace valmond
