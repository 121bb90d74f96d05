/*
 * Holds the daemon's single UPS record and the change flags of its fields; the getters hand out
 * pointers into that one shared record rather than copies, so every caller reads and writes the
 * same state.
 */
#include "daemon/src/ups_data.h"

#include "daemon/src/config.h"

namespace valmond {

valmon::ups_record ups_data{};
valmon::status_property_flags status_property_changed{};

bool is_status_property_changed(int id) {
    return status_property_changed.is_changed(id);
}
void set_status_property_changed(int id) {
    status_property_changed.set(id);
}
void clr_status_property_changed(int id) {
    status_property_changed.clr(id);
}
void reset_status_property_changed() {
    status_property_changed.reset();
}

valmon::ups_status* get_status() {
    return &ups_data.status;
}
valmon::ups_property* get_property() {
    return &ups_data.property;
}
valmon::ups_record* get_ups_data() {
    return &ups_data;
}
valmon::daemon_config* get_daemon_setting() {
    return &daemon_setting;
}

}  // namespace valmond
