// The UPS entries of both preference files, created when missing. Only what is missing is
// added: a dictionary already there, with whatever the system or the administrator put in it,
// is never replaced.
#include <optional>
#include <string>
#include <string_view>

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
using valmon::plist::Plist;
using valmon::prefs::Preferences;

// Builds a one-key dictionary, used both for whole default entries and for the inner pair of each
// threshold.
Plist dict_with(std::string_view key, Plist value) {
    Plist dict = Plist::new_dict();
    dict.node().set(std::string{key}, std::move(value));
    return dict;
}

// Every threshold in kThresholdEntries starts disabled with value 1, so a default never carries
// the 0 that correctUPSThresholdPerference would rewrite.
Plist threshold_defaults() {
    Plist thresholds = Plist::new_dict();
    for (const std::string_view entry : keys::kThresholdEntries) {
        Plist values = dict_with(keys::kEnabled, keys::new_boolean(false));
        values.node().set(std::string{keys::kValue}, Plist::new_integer(1));
        thresholds.node().set(std::string{entry}, std::move(values));
    }
    return thresholds;
}

// Each of `entries` that the file lacks as a dictionary is added from `make`; true when the file
// was written.
template <typename Make>
bool add_missing(Preferences& prefs, std::initializer_list<std::string_view> entries, Make make) {
    bool added = false;
    for (const std::string_view key : entries) {
        // make receives the key being added, which lets one lambda build a different default for
        // each key, as createEnergySaverPerferenceForUUID does.
        if (!prefs.dictionary(key)) {
            prefs.set(key, make(key));
            added = true;
        }
    }
    // commit runs only when something was added, so a complete file is left untouched and gives
    // false. A failed commit also gives false, and callers cannot tell the two apart.
    return added && prefs.commit();
}

// The failure line is logged only when the open fails; the caller still gets the empty optional
// and returns false.
std::optional<Preferences> open_system(const char* fail_line) {
    auto prefs = Preferences::open(valmon::paths::pm_prefs());
    if (!prefs) {
        record_log(fail_line);
    }
    return prefs;
}

// Without a host id there is no per-host file to speak of, and nothing is logged.
std::optional<Preferences> open_host(const char* fail_line) {
    const auto path = get_uuid_plist_path();
    if (!path) {
        return std::nullopt;
    }
    auto prefs = Preferences::open(*path);
    if (!prefs) {
        record_log(fail_line);
    }
    return prefs;
}

}  // namespace

bool restoreDefaultPlistUPS() {
    if (is_alone_mode()) {
        return false;
    }
    auto prefs = open_system("\trestoreDefaultPlistUPS - energy_saver_ref : false\n");
    // Only UPS Power is considered here. Its default holds automatic restart as the integer 0,
    // while createEnergySaverPerference writes the same key as the boolean false.
    return prefs && add_missing(*prefs, {keys::kUpsPower}, [](std::string_view) {
               return dict_with(keys::kAutoRestart, Plist::new_integer(0));
           });
}

bool restoreDefaultPlistUPSForUUID() {
    if (is_alone_mode()) {
        return false;
    }
    auto prefs = open_host("\trestoreDefaultPlistUPSForUUID - energy_saver_ref : false\n");
    return prefs && add_missing(*prefs, {keys::kUpsPower}, [](std::string_view) {
               return dict_with(keys::kHibernateMode, Plist::new_integer(0));
           });
}

bool isEnergySaverPerferenceExist() {
    if (is_alone_mode()) {
        return false;
    }
    const auto prefs = open_system("\tisEnergySaverPerferenceExist - energy_saver_ref : false\n");
    if (!prefs) {
        return false;
    }
    // An open handle is not taken to mean that the file exists: exists() is checked next, then
    // each dictionary. The first failure logs its own line and returns false.
    if (!prefs->exists()) {
        record_log("\tisEnergySaverPerferenceExist - kIOPMPrefsFullPath : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kAcPower)) {
        record_log("\tisEnergySaverPerferenceExist - ac_power_dict_ref : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kUpsPower)) {
        record_log("\tisEnergySaverPerferenceExist - ups_power_dict_ref : false\n");
        return false;
    }
    return true;
}

bool createEnergySaverPerference() {
    if (is_alone_mode()) {
        return false;
    }
    auto prefs = open_system("\tcreateEnergySaverPerference - energy_saver_ref : false\n");
    // AC Power and UPS Power get the same default, automatic restart set to false. At start-up
    // restoreDefaultPlistUPS runs first, so when it succeeded only AC Power can still be missing
    // here.
    if (!prefs || !add_missing(*prefs, {keys::kAcPower, keys::kUpsPower}, [](std::string_view) {
            return dict_with(keys::kAutoRestart, keys::new_boolean(false));
        })) {
        return false;
    }
    // The success line is logged only after a commit, not when the file was already complete.
    record_log("\tcreateEnergySaverPerference : true\n");
    return true;
}

bool isEnergySaverPerferenceExistForUUID() {
    if (is_alone_mode()) {
        return false;
    }
    const auto prefs =
        open_host("\tisEnergySaverPerferenceExistForUUID - energy_saver_ref : false\n");
    if (!prefs) {
        return false;
    }
    if (!prefs->exists()) {
        record_log("\tisEnergySaverPerferenceExistForUUID - uuid_plist_path_cstr : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kAcPower)) {
        record_log("\tisEnergySaverPerferenceExistForUUID - ac_power_dict_ref : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kUpsThresholds)) {
        record_log(
            "\tisEnergySaverPerferenceExistForUUID - ups_default_threshold_dict_ref : false\n");
        return false;
    }
    if (!prefs->dictionary(keys::kUpsPower)) {
        record_log("\tisEnergySaverPerferenceExistForUUID - ups_power_dict_ref : false\n");
        return false;
    }
    return true;
}

bool createEnergySaverPerferenceForUUID() {
    if (is_alone_mode()) {
        return false;
    }
    auto prefs = open_host("\tcreateEnergySaverPerferenceForUUID - energy_saver_ref : false\n");
    // The thresholds key gets the three disabled defaults; AC Power and UPS Power both get
    // hibernation mode 0.
    const auto make = [](std::string_view key) {
        return key == keys::kUpsThresholds ? threshold_defaults()
                                           : dict_with(keys::kHibernateMode, Plist::new_integer(0));
    };
    if (!prefs ||
        !add_missing(*prefs, {keys::kAcPower, keys::kUpsPower, keys::kUpsThresholds}, make)) {
        return false;
    }
    record_log("\tcreateEnergySaverPerferenceForUUID : true\n");
    return true;
}

}  // namespace valmond
