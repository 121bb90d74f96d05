#pragma once

#include "common/daemon_config.h"
#include "common/ups_record.h"

namespace valmond {

// The daemon's one record of the UPS and the change flags of its fields.
extern valmon::ups_record ups_data;
extern valmon::status_property_flags status_property_changed;

bool is_status_property_changed(int id);
void set_status_property_changed(int id);
void clr_status_property_changed(int id);
void reset_status_property_changed();

valmon::ups_status* get_status();
valmon::ups_property* get_property();
valmon::ups_record* get_ups_data();
valmon::daemon_config* get_daemon_setting();

}  // namespace valmond
