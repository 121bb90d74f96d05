// The power-management preference readers: the daemon (through pmset) writes these files; the
// application only reads them, and again whenever either changes.
#include <QCheckBox>
#include <QFileSystemWatcher>

#include "client/halvex/ui/halvex_app_delegate.h"
#include "common/pm_thresholds.h"
#include "platform/paths/paths.h"
#include "platform/prefs/host_uuid.h"
#include "platform/prefs/pm_keys.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"

namespace valmon::halvex {

namespace {

namespace keys = valmon::prefs;

// Looks up `key` in a preferences dictionary node. Callers test the returned node and treat one
// that tests false as absent.
plist::Node entry(plist::Node dict, std::string_view key) {
    return dict.get(std::string{key});
}

}  // namespace

// Reads the auto-restart setting from the shared power-management file. It returns false only when
// the file cannot be opened, and true even when no UPS dictionary or usable value is found.
bool halvexAppDelegate::restoreEnergySaverPerference() {
    const std::optional<prefs::Preferences> file = prefs::Preferences::open(paths::pm_prefs());
    if (!file) {
        return false;
    }
    const plist::Node ups_power = file->dictionary(keys::kUpsPower);
    if (!ups_power) {
        return true;
    }
    // A missing key means off, a boolean is taken as it is, and an integer means on when nonzero.
    // Any other type leaves `on` empty, so the box and the config keep their values.
    const plist::Node restart = entry(ups_power, keys::kAutoRestart);
    std::optional<bool> on;
    if (!restart) {
        on = false;
    } else if (const auto flag = keys::boolean_value(restart)) {
        on = flag;
    } else if (const auto number = keys::int32_value(restart)) {
        on = *number != 0;
    }
    // Set directly, not through the setter, so that alone mode shows it too.
    if (on) {
        m_ui.config.m_checkbox_auto_startup_os->setChecked(*on);
        m_ipc_protocol.getConfig()->auto_startup_os = *on;
        // Runs after both the box and the config hold the new value, because it applies what the
        // auto-startup box now requires.
        coupleStartupPair();
    }
    return true;
}

// Reads the per-host file for the hibernate mode and the three computer-shutdown triggers. It
// returns false only when the host path or the file is missing.
bool halvexAppDelegate::restoreEnergySaverPerferenceForUUID() {
    // Without the host's id there is no per-host file to read.
    const std::optional<std::string> path = prefs::host_prefs_path();
    if (!path) {
        return false;
    }
    const std::optional<prefs::Preferences> file = prefs::Preferences::open(*path);
    if (!file) {
        return false;
    }
    daemon_config& config = *m_ipc_protocol.getConfig();
    // A hibernate mode that is absent or not an integer counts as off, and any nonzero mode turns
    // the box on.
    if (const plist::Node ups_power = file->dictionary(keys::kUpsPower)) {
        const auto mode = keys::int32_value(entry(ups_power, keys::kHibernateMode));
        const bool on = mode && *mode != 0;
        m_ui.config.m_checkbox_change_sleep_to_hibernate->setChecked(on);
        config.hibernate_in_sleep = on;
    }
    const plist::Node thresholds = file->dictionary(keys::kUpsThresholds);
    if (!thresholds) {
        return true;
    }
    // One row per shutdown trigger: the key of its sub-dictionary, the member setters that update
    // the page, references to the config fields they mirror, and the clamp for that threshold's
    // range.
    struct trigger {
        std::string_view key;
        void (halvexAppDelegate::*set_flag)(bool);
        void (halvexAppDelegate::*set_value)(int);
        bool& flag;
        std::int32_t& value;
        int (*clamp)(int);
    };
    const trigger triggers[] = {
        {keys::kShutdownAfterMinutes, &halvexAppDelegate::setPowerOutageShutdownOs,
         &halvexAppDelegate::setPowerOutageShutdownOsThreshold, config.power_outage_shutdown_os,
         config.power_outage_shutdown_os_threshold, clamp_threshold_minutes},
        {keys::kShutdownAtMinutesLeft, &halvexAppDelegate::setLowRuntimeShutdownOs,
         &halvexAppDelegate::setLowRuntimeShutdownOsThreshold, config.low_runtime_shutdown_os,
         config.low_runtime_shutdown_os_threshold, clamp_threshold_minutes},
        {keys::kShutdownAtLevel, &halvexAppDelegate::setLowBatteryShutdownOs,
         &halvexAppDelegate::setLowBatteryShutdownOsThreshold, config.low_battery_shutdown_os,
         config.low_battery_shutdown_os_threshold, clamp_threshold_level},
    };
    // A trigger's sub-dictionary is optional, and so are its enabled flag and value inside it;
    // only present entries change the page and the config. A value is clamped before the setter
    // and the config get it, so both hold the same number.
    for (const trigger& t : triggers) {
        const plist::Node dict = entry(thresholds, t.key);
        if (!dict) {
            continue;
        }
        if (const plist::Node enabled = entry(dict, keys::kEnabled)) {
            const bool on = keys::enabled_value(enabled);
            (this->*t.set_flag)(on);
            t.flag = on;
        }
        if (const auto value = keys::int32_value(entry(dict, keys::kValue))) {
            const int clamped = t.clamp(*value);
            (this->*t.set_value)(clamped);
            t.value = clamped;
        }
    }
    return true;
}

void halvexAppDelegate::watchEnergySaverPreferences() {
    // pmset replaces the files by a rename: the directory sees that, the files' own watch not.
    m_energy_saver_watch = new QFileSystemWatcher(this);
    m_energy_saver_watch->addPath(QString::fromStdString(paths::pm_prefs_dir()));
    connect(m_energy_saver_watch, &QFileSystemWatcher::directoryChanged, this, [this] {
        restoreEnergySaverPerference();
        restoreEnergySaverPerferenceForUUID();
    });
}

}  // namespace valmon::halvex
