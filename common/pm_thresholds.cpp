/*
 * Minutes are clamped to 1..10. Levels become 1, or a multiple of 5 from 5 to 90 rounded up: 12
 * gives (12 + 4) / 5 * 5 = 15.
 */
#include "common/pm_thresholds.h"

namespace valmon {

int clamp_threshold_minutes(int value) {
    if (value <= 0) {
        return 1;
    }
    return value >= 10 ? 10 : value;
}

int clamp_threshold_level(int value) {
    if (value <= 1) {
        return 1;
    }
    if (value <= 4) {
        return 5;
    }
    if (value >= 91) {
        return 90;
    }
    return (value + 4) / 5 * 5;
}

}  // namespace valmon
