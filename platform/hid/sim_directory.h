#pragma once

#include <optional>
#include <string>

namespace valmon::hid {

// Whoever can create a socket in the sim directory decides what the daemon takes for its UPS,
// so the directory must be a real directory (not a symbolic link) owned by this process's
// user and writable by nobody else. The reason it is refused, or nothing.
std::optional<std::string> check_sim_directory(const std::string& dir);

}  // namespace valmon::hid
