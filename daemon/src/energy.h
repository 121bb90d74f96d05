#pragma once

#include <string>

namespace valmond {

// Appends ENERGY (MODE_REPLY, answering the request's body lines) or ENERGY_PUSH (MODE_PUSH,
// the request is not read). False in alone mode, which keeps no history.
bool get_energy_response(const std::string& request, std::string& response, int mode);

}  // namespace valmond
