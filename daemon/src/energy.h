#pragma once

#include <string>

namespace valmond {

// Appends ENERGY (MODE_REPLY, answering the request's body lines) or ENERGY_PUSH (MODE_PUSH,
// the request is not read). False in alone mode, which keeps no history, and for a request none
// of whose lines is known (its reply, the name line and the empty line, is appended all the
// same).
bool get_energy_response(const std::string& request, std::string& response, int mode);

}  // namespace valmond
