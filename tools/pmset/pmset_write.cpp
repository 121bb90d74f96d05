/*
 * Writes one parsed request into a preference file. target_file picks the file: the system-wide
 * one for autorestart and this host's file for the others. The file is then opened, edited and
 * committed. Each edit copies the top-level dictionary it touches, or starts a new one, sets its
 * keys and puts the whole dictionary back. This keeps the dictionary's other keys and the file's
 * other entries. An error string is filled in only on the paths that return false.
 */
#include "tools/pmset/pmset_write.h"

#include <optional>
#include <string_view>

#include "platform/paths/paths.h"
#include "platform/prefs/host_uuid.h"
#include "platform/prefs/pm_keys.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"

namespace valmon::pmset {
namespace {

using plist::Plist;
using prefs::Preferences;

// A copy of the dictionary under `key` to edit, or a new one.
Plist editable(plist::Node parent, std::string_view key) {
    const plist::Node found = parent.get(std::string{key});
    // A value under `key` that is not a dictionary is replaced by a new, empty one.
    return found.is_dict() ? prefs::copy_of(found) : Plist::new_dict();
}

// For a dictionary at the top level of the file. An absent one gives a new, empty dictionary.
Plist editable_top(const Preferences& file, std::string_view key) {
    const plist::Node found = file.dictionary(key);
    return found ? prefs::copy_of(found) : Plist::new_dict();
}

void set_power_source_value(Preferences& file, std::string_view source, std::string_view key,
                            std::int32_t value) {
    Plist dict = editable_top(file, source);
    dict.node().set(std::string{key}, Plist::new_integer(value));
    file.set(source, std::move(dict));
}

// Called only for the three threshold settings, so the default branch stands for haltlevel.
std::string_view threshold_entry(setting what) {
    switch (what) {
        case setting::haltafter:
            return prefs::kShutdownAfterMinutes;
        case setting::haltremain:
            return prefs::kShutdownAtMinutesLeft;
        default:
            return prefs::kShutdownAtLevel;
    }
}

// -1 switches the threshold off and keeps its value.
void set_threshold(Preferences& file, std::string_view entry_key, std::int32_t value) {
    Plist thresholds = editable_top(file, prefs::kUpsThresholds);
    Plist entry = editable(thresholds.node(), entry_key);
    const bool enabled = value >= 0;
    // With -1, Enabled becomes false and Value is left as it was. For example, "haltlevel 40" then
    // "haltlevel -1" leaves Enabled false with Value 40.
    entry.node().set(std::string{prefs::kEnabled}, prefs::new_boolean(enabled));
    if (enabled) {
        entry.node().set(std::string{prefs::kValue}, Plist::new_integer(value));
    }
    thresholds.node().set(std::string{entry_key}, std::move(entry));
    file.set(prefs::kUpsThresholds, std::move(thresholds));
}

void edit(Preferences& file, const request& req) {
    switch (req.what) {
        case setting::autorestart:
            set_power_source_value(file, prefs::kUpsPower, prefs::kAutoRestart, req.value);
            break;
        case setting::hibernatemode:
            // hibernatemode goes into both the AC and the UPS dictionaries with the same value.
            for (const std::string_view source : {prefs::kAcPower, prefs::kUpsPower}) {
                set_power_source_value(file, source, prefs::kHibernateMode, req.value);
            }
            break;
        case setting::haltafter:
        case setting::haltremain:
        case setting::haltlevel:
            set_threshold(file, threshold_entry(req.what), req.value);
            break;
    }
}

// Sets `error` only when the host path cannot be derived. The nullopt it returns then makes
// apply_request stop before any file is opened.
std::optional<std::string> target_file(setting what, std::string& error) {
    if (what == setting::autorestart) {
        return paths::pm_prefs();
    }
    auto path = prefs::host_prefs_path();
    if (!path) {
        error = "pmset: no host id in " + paths::machine_id();
    }
    return path;
}

}  // namespace

bool apply_request(const request& req, std::string& error) {
    const auto path = target_file(req.what, error);
    if (!path) {
        return false;
    }
    auto file = Preferences::open(*path);
    // A file that cannot be read is never committed, so its content stays as it was.
    if (!file) {
        error = "pmset: cannot read " + *path;
        return false;
    }
    edit(*file, req);
    if (!file->commit()) {
        error = "pmset: cannot write " + *path;
        return false;
    }
    return true;
}

}  // namespace valmon::pmset
