#pragma once

#include <string>

namespace valmond {

// Applies a SETUP request's body lines and answers with one error code.
bool get_setup_result(std::string& request, std::string& response);

}  // namespace valmond
