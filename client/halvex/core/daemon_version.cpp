/*
 * Compares application and daemon versions and maps the VERSION reply to what the daemon tab
 * shows. Versions are read as "major.minor" and compared as major × 1000 + minor.
 * upgrade_state_for looks up its compatibility flag and comparison result in a fixed table.
 */
#include "client/halvex/core/daemon_version.h"

#include <array>
#include <cstdio>
#include <string>

namespace valmon::halvex {

namespace {

// incompatible and r together select one row's state.
struct upgrade_row {
    bool incompatible;  // compatible "no"; else "yes" or unknown
    int r;
    upgrade_state state;
};

// Each (incompatible, r) pair appears at most once. A compatible reply with r -1 has no row and
// gives nullopt, and the last row leaves everything unchanged.
constexpr std::array<upgrade_row, 5> kUpgradeRows{{
    {false, 0, {upgrade_button::hidden, false, "Daemon has been installed.", false}},
    {false,
     1,
     {upgrade_button::shown, false, "Daemon has been installed, but it's not up to date.", false}},
    {true,
     -1,
     {upgrade_button::hidden, true,
      "Daemon has been installed, but the application is incompatible with daemon and out of "
      "date.",
      true}},
    {true,
     1,
     {upgrade_button::shown, false,
      "Daemon has been installed, but it's out of date and incompatible.", false}},
    {true, 0, {}},
}};

long version_value(const version_info& v) {
    // Example: 2.15 counts as 2015.
    return static_cast<long>(v.major) * 1000 + static_cast<long>(v.minor);
}

}  // namespace

int versionCompare(const version_info& a, const version_info& b) {
    const long left = version_value(a);
    const long right = version_value(b);
    return left > right ? 1 : left < right ? -1 : 0;
}

version_info version_from_text(std::string_view text) {
    const std::string terminated{text};
    int major = 0;
    int minor = 0;
    version_info version;
    // Text that does not match "%d.%d", or that has a negative part, leaves the default
    // version_info.
    if (std::sscanf(terminated.c_str(), "%d.%d", &major, &minor) == 2 && major >= 0 && minor >= 0) {
        version.major = static_cast<std::uint32_t>(major);
        version.minor = static_cast<std::uint32_t>(minor);
    }
    return version;
}

std::optional<upgrade_state> upgrade_state_for(unsigned compatible, int r) {
    // Values above VERSION_COMPATIBLE_NO have no table row and give nullopt.
    if (compatible > VERSION_COMPATIBLE_NO) {
        return std::nullopt;
    }
    const bool incompatible = compatible == VERSION_COMPATIBLE_NO;
    for (const upgrade_row& row : kUpgradeRows) {
        if (row.incompatible == incompatible && row.r == r) {
            return row.state;
        }
    }
    return std::nullopt;
}

}  // namespace valmon::halvex
