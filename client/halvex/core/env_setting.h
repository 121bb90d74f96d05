#pragma once

#include <chrono>

namespace valmon::halvex {

// A time in milliseconds from the environment variable `name` (decimal digits, 1..`max`), or
// `fallback` when it is unset or anything else. Tests shorten the application's waits with it.
std::chrono::milliseconds milliseconds_setting(const char* name, std::chrono::milliseconds fallback,
                                               std::chrono::milliseconds max);

}  // namespace valmon::halvex
