// Reading the preferences into daemon_setting, and the one correction the daemon makes to them.
#include <array>
#include <string>
#include <string_view>

#include "daemon/src/config.h"
#include "daemon/src/log.h"
#include "daemon/src/preference.h"
#include "daemon/src/run_mode.h"
#include "platform/paths/paths.h"
#include "platform/prefs/pm_keys.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"

namespace valmond {
namespace {

namespace keys = valmon::prefs;
using valmon::plist::Node;
using valmon::plist::Plist;
using valmon::prefs::Preferences;

// One threshold entry and the settings it feeds.
struct threshold_row {
    // Each row ties a threshold key to a pair of daemon_config members through member pointers, so
    // one loop reads all three thresholds. The percentage entry uses the level clamp, and the two
    // minute entries use the minutes clamp.
    std::string_view entry;
    bool valmon::daemon_config::*enabled;
    std::int32_t valmon::daemon_config::*value;
    int (*clamp)(int);
    const char* missing_line;
};

constexpr std::array<threshold_row, 3> kThresholdRows{{
    {keys::kShutdownAfterMinutes, &valmon::daemon_config::power_outage_shutdown_os,
     &valmon::daemon_config::power_outage_shutdown_os_threshold, clamp_threshold_minutes,
     "\trestoreEnergySaverPerferenceForUUID - shutdown_after_minutes_ref : NULL\n"},
    {keys::kShutdownAtMinutesLeft, &valmon::daemon_config::low_runtime_shutdown_os,
     &valmon::daemon_config::low_runtime_shutdown_os_threshold, clamp_threshold_minutes,
     "\trestoreEnergySaverPerferenceForUUID - shutdown_at_minutes_left_ref : NULL\n"},
    {keys::kShutdownAtLevel, &valmon::daemon_config::low_battery_shutdown_os,
     &valmon::daemon_config::low_battery_shutdown_os_threshold, clamp_threshold_level,
     "\trestoreEnergySaverPerferenceForUUID - shutdown_at_level_ref : NULL\n"},
}};

Node inner(Node dict, std::string_view key) {
    return dict.get(std::string{key});
}

// A boolean gives its value, a number whether it is above 0, another type false; a missing
// key leaves the flag as it is.
void read_enabled(Node enabled, bool& flag) {
    if (!enabled) {
        return;
    }
    flag = keys::enabled_value(enabled);
}

void read_threshold(Node thresholds, const threshold_row& row) {
    const Node entry = inner(thresholds, row.entry);
    // A missing or non-dictionary entry logs its line and leaves both settings of that row
    // unchanged; the other rows are still read.
    if (!entry.is_dict()) {
        record_log(row.missing_line);
        return;
    }
    read_enabled(inner(entry, keys::kEnabled), daemon_setting.*row.enabled);
    // A value that int32_value cannot read leaves the setting as it was. A value it can read
    // always passes through the row's clamp before it is stored.
    if (const auto value = keys::int32_value(inner(entry, keys::kValue))) {
        daemon_setting.*row.value = row.clamp(*value);
    }
}

// An entry whose value is 0 becomes a copy with 1; other entries stay as they are.
bool correct_zero_values(Plist& thresholds) {
    bool corrected = false;
    for (const std::string_view key : keys::kThresholdEntries) {
        const Node entry = inner(thresholds.node(), key);
        // An entry is skipped unless its value reads as exactly 0. An absent or non-integer value
        // gives an empty optional, which compares unequal to 0, so that entry is left alone.
        if (!entry.is_dict() || keys::int32_value(inner(entry, keys::kValue)) != 0) {
            continue;
        }
        // The copy keeps the entry's enabled flag and any other keys; only the value changes, and
        // the whole entry is then set back under its key.
        Plist fixed = keys::copy_of(entry);
        fixed.node().set(std::string{keys::kValue}, Plist::new_integer(1));
        thresholds.node().set(std::string{key}, std::move(fixed));
        corrected = true;
    }
    return corrected;
}

}  // namespace

bool restoreEnergySaverPerference() {
    if (is_alone_mode()) {
        return false;
    }
    const auto prefs = Preferences::open(valmon::paths::pm_prefs());
    if (!prefs) {
        record_log("\trestoreEnergySaverPerference - energy_saver_ref : false\n");
        return false;
    }
    const Node ups = prefs->dictionary(keys::kUpsPower);
    if (!ups) {
        record_log("\trestoreEnergySaverPerference - ups_tmp_ref : false\n");
        return false;
    }
    // Nothing is read from AC Power, but its absence makes the read fail before auto_startup_os is
    // touched.
    if (!prefs->dictionary(keys::kAcPower)) {
        record_log("\trestoreEnergySaverPerference - ac_tmp_ref : false\n");
        return false;
    }
    // An absent key resets the setting to false. A boolean or an integer is read as on or off: for
    // example, integer 0 gives false and 2 gives true. Any other type leaves the setting
    // unchanged, and the method still returns true.
    const Node restart = inner(ups, keys::kAutoRestart);
    if (!restart) {
        daemon_setting.auto_startup_os = false;
        record_log("\tauto restart on power loss - read fail : false\n");
    } else if (const auto on = keys::boolean_value(restart)) {
        daemon_setting.auto_startup_os = *on;
    } else if (const auto number = keys::int32_value(restart)) {
        daemon_setting.auto_startup_os = *number != 0;
    }
    return true;
}

bool restoreEnergySaverPerferenceForUUID() {
    if (is_alone_mode()) {
        return false;
    }
    const auto path = get_uuid_plist_path();
    // A missing host id and a failed open both return false without a log line, unlike the
    // system-wide reader.
    const auto prefs = path ? Preferences::open(*path) : std::nullopt;
    if (!prefs) {
        return false;
    }
    const Node ups = prefs->dictionary(keys::kUpsPower);
    if (!ups) {
        record_log("\trestoreEnergySaverPerferenceForUUID - ups_tmp_ref : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kAcPower)) {
        record_log("\trestoreEnergySaverPerferenceForUUID - ac_tmp_ref : false\n");
        return false;
    }
    const Node thresholds = prefs->dictionary(keys::kUpsThresholds);
    if (!thresholds) {
        record_log("\trestoreEnergySaverPerferenceForUUID - ups_default_th_tmp_ref : false\n");
        return false;
    }
    // Any nonzero mode, such as 25, counts as on and 0 as off. A non-integer value leaves
    // hibernate_in_sleep unchanged.
    const Node hibernate = inner(ups, keys::kHibernateMode);
    if (!hibernate) {
        daemon_setting.hibernate_in_sleep = false;
        record_log("\thibernate mode - read fail : false\n");
    } else if (const auto mode = keys::int32_value(hibernate)) {
        daemon_setting.hibernate_in_sleep = *mode != 0;
    }
    for (const threshold_row& row : kThresholdRows) {
        read_threshold(thresholds, row);
    }
    return true;
}

bool correctUPSThresholdPerference() {
    if (is_alone_mode()) {
        return false;
    }
    const auto path = get_uuid_plist_path();
    auto prefs = path ? Preferences::open(*path) : std::nullopt;
    if (!prefs) {
        return false;
    }
    const Node found = prefs->dictionary(keys::kUpsThresholds);
    // A file without the thresholds dictionary has nothing to correct and still counts as success.
    if (!found) {
        return true;
    }
    // The correction works on a copy, and the file is written only when at least one value
    // changed. The commit's result is not used, so the method returns true either way.
    Plist thresholds = keys::copy_of(found);
    if (correct_zero_values(thresholds)) {
        prefs->set(keys::kUpsThresholds, std::move(thresholds));
        prefs->commit();
    }
    return true;
}

}  // namespace valmond
