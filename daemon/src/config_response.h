#pragma once

#include <string>
#include <string_view>

namespace valmond {

// Appends CONFIG (MODE_REPLY) or CONFIG_PUSH (MODE_PUSH): every setting of daemon_setting, in
// the same order either way. Always true.
bool get_daemon_config(std::string& response, int mode);
// Answers a VERSION request from its client_version line. False, with no reply, when there is
// no request text or no such line.
bool get_daemon_version(const std::string& request, std::string& response);
// True when the client is not newer than this daemon in its first two numbers. A text that does
// not start with two numbers separated by "." is not known to be compatible.
bool check_compatible(std::string_view client_version);

}  // namespace valmond
