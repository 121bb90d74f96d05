#pragma once

#include <memory>
#include <string>

#include "platform/hid/backend.h"
#include "platform/hid/result.h"

namespace valmon::hid {

// The out-of-process sim backend: each socket in `dir` (its name not starting with a dot) is a
// device that upssim serves; a socket that appears is plugged in, one that goes away unplugged.
// A device's key is the socket's path. The directory is not checked here (check_sim_directory).
Result<std::unique_ptr<DeviceSource>> make_sim_socket_source(const std::string& dir);

}  // namespace valmon::hid
