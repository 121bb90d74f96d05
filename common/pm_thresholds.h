#pragma once

// The UPS shutdown thresholds of the power-management preferences, as the daemon applies them and
// the application shows them: minutes 1..10, a level of 1 or a multiple of 5 from 5 to 90.
namespace valmon {

int clamp_threshold_minutes(int value);
int clamp_threshold_level(int value);

}  // namespace valmon
