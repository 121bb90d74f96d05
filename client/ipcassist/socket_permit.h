#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace valpipe {

// Why the relay may not connect to `socket`, or nullopt when it may. Run as root for another
// user, the password asked for reaches the daemon's privileged socket and nothing else.
std::optional<std::string> socket_refusal(std::string_view socket);

}  // namespace valpipe
