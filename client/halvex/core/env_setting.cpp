/*
 * Reads a positive millisecond count from an environment variable, and falls back for anything but
 * plain digits within range.
 */
#include "client/halvex/core/env_setting.h"

#include <cstdlib>
#include <string_view>

#include "common/digits.h"

namespace valmon::halvex {

std::chrono::milliseconds milliseconds_setting(const char* name, std::chrono::milliseconds fallback,
                                               std::chrono::milliseconds max) {
    const char* const setting = std::getenv(name);
    if (setting == nullptr) {
        return fallback;
    }
    const std::string_view text{setting};
    if (text.empty() || !is_digits(text)) {
        return fallback;
    }
    long long value = 0;
    for (const char digit : text) {
        value = value * 10 + (digit - '0');
        // Stopping here keeps a long run of digits from overflowing.
        if (value > max.count()) {
            return fallback;
        }
    }
    // An all-zero text such as "000" ends here; with max 60000, "60001" has already returned
    // above.
    if (value < 1) {
        return fallback;
    }
    return std::chrono::milliseconds{value};
}

}  // namespace valmon::halvex
