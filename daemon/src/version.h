#pragma once

namespace valmond {

// Logged at start-up and answered to VERSION requests.
inline constexpr const char* kDaemonVersion = "1.1.0";

}  // namespace valmond
