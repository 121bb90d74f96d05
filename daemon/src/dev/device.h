#pragma once

#include "common/ups_record.h"

namespace valmond {

// Binds the record to the driver table (and restores the device cache in service mode).
void dev_start(valmon::ups_record& ups);
// Stores the device cache unless communication is lost, then releases the driver.
void dev_finish(valmon::ups_record& ups);
bool dev_register_plugin_notice(valmon::ups_record& ups);
bool ups_establish_communicaiton(valmon::ups_record& ups);
bool ups_cleanup(valmon::ups_record& ups);

}  // namespace valmond
