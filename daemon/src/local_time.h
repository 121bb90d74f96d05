#pragma once

#include <ctime>

namespace valmond {

// The daemon's wall time broken down in the local time zone. It comes from the run loop's
// clock, so tests drive dates on a virtual one.
std::tm current_local_time();

}  // namespace valmond
