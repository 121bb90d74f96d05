#pragma once

#include <memory>
#include <string>

#include "platform/hid/backend.h"
#include "platform/hid/result.h"

namespace valmon::hid {

// A device served by upssim on the unix socket at `path`: asks for its descriptor and
// properties now; opening connects again for requests and for pushed input reports. Each
// request waits a few seconds at most for its reply.
Result<std::unique_ptr<DeviceTransport>> connect_sim_socket(const std::string& path);

}  // namespace valmon::hid
