#pragma once

#include <string>

namespace valmond {

// SCRIPT_GET: appends the escaped shutdown hook script.
bool get_script_content(std::string& response);
// SCRIPT_SET: replaces the shutdown hook script with the request's body.
bool set_script_content(std::string& request, std::string& response);

}  // namespace valmond
