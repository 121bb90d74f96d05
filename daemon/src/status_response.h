#pragma once

#include <string>

namespace valmond {

// Appends STATUS (MODE_REPLY: every available field) or STATUS_PUSH (MODE_PUSH: only the
// fields whose change flags are raised; the flags are then lowered, unless communication is
// lost). Always true.
bool get_status_response(std::string& response, int mode);
// Appends the property lines of that message. Always true.
bool get_property_response(std::string& response, int mode);

}  // namespace valmond
