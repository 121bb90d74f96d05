#pragma once

#include <optional>
#include <string_view>

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

// 1 when `a` is newer than `b`, -1 when older, 0 when equal; a version counts as
// major × 1000 + minor, so a third number does not count.
int versionCompare(const version_info& a, const version_info& b);

// A version text read as "%d.%d": "1.1.1" is 1.1.
version_info version_from_text(std::string_view text);

// What the daemon tab shows for the VERSION reply's compatibility and r, the application's
// version compared with the daemon's (1: the daemon is older, -1: newer).
enum class upgrade_button { unchanged, shown, hidden };
struct upgrade_state {
    upgrade_button upgrade{upgrade_button::unchanged};
    bool hide_install{false};
    const char* installation_text{nullptr};  // nullptr: unchanged
    bool show_app_upgrade_note{false};
};
std::optional<upgrade_state> upgrade_state_for(unsigned compatible, int r);

}  // namespace valmon::halvex
