#pragma once

#include <optional>
#include <string>

namespace valmon::installer {

// Why the installer may not take `package`, or nullopt when it may. Run as root for another
// user, the password asked for installs the application's own packages, from its resources, and
// nothing else that root happens to own.
std::optional<std::string> package_origin_refusal(const std::string& package);

}  // namespace valmon::installer
