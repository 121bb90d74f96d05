#include "daemon/src/dev/device.h"

namespace valmond {

// Placeholders until the device layer is built: there is no driver, so no UPS is ever found
// and every operation fails.
void dev_start(valmon::ups_record& /*ups*/) {}
void dev_finish(valmon::ups_record& /*ups*/) {}
bool dev_register_plugin_notice(valmon::ups_record& /*ups*/) {
    return false;
}
bool dev_unregister_plugin_notice(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_establish_communicaiton(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_cleanup(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_status_polling(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_sleep(valmon::ups_record& /*ups*/, std::int32_t /*seconds*/) {
    return false;
}
bool ups_shutdown(valmon::ups_record& /*ups*/, std::int32_t /*seconds*/) {
    return false;
}
bool ups_alarm_ctrl(valmon::ups_record& /*ups*/, std::int32_t /*code*/) {
    return false;
}
bool ups_diagnostic_ctrl(valmon::ups_record& /*ups*/, std::int32_t /*code*/) {
    return false;
}
bool ups_diagnostic_result(valmon::ups_record& /*ups*/, std::int32_t& /*result*/) {
    return false;
}
bool ups_sensitivity_ctrl(valmon::ups_record& /*ups*/, std::int32_t /*level*/) {
    return false;
}
bool ups_auto_restart(valmon::ups_record& /*ups*/, bool /*on*/) {
    return false;
}
bool ups_force_reboot(valmon::ups_record& /*ups*/, bool /*on*/) {
    return false;
}
bool ups_feature_available(valmon::ups_record& /*ups*/, std::int32_t /*feature*/) {
    return false;
}

}  // namespace valmond
