#include "daemon/src/dev/device.h"

namespace valmond {

// Placeholders until the device layer is built: there is no driver, so no UPS is ever found.
void dev_start(valmon::ups_record& /*ups*/) {}
void dev_finish(valmon::ups_record& /*ups*/) {}
bool dev_register_plugin_notice(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_establish_communicaiton(valmon::ups_record& /*ups*/) {
    return false;
}
bool ups_cleanup(valmon::ups_record& /*ups*/) {
    return false;
}

}  // namespace valmond
