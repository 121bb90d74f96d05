/*
 * Starts and stops the daemon's following of the two power-management preference files, and routes
 * their change notices to the readers. init_perference watches the system-wide file and, when a
 * host id exists, the per-host file. It then creates any missing UPS entries, reads both files
 * into the settings and ends with the zero-threshold correction. The watches live in two
 * file-scope pointers until perference_cleanup resets them. The periodic timer callback repeats
 * the create-if-missing and read steps, without the existence checks.
 */
#include "daemon/src/preference.h"

#include <functional>
#include <memory>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/log.h"
#include "daemon/src/run_mode.h"
#include "platform/paths/paths.h"
#include "platform/prefs/file_watch.h"
#include "platform/prefs/host_uuid.h"
#include "platform/prefs/preferences.h"

namespace valmond {
namespace {

using valmon::prefs::FileWatch;

// The two watched files; empty while not watched.
std::unique_ptr<FileWatch> g_energy_saver_ref;
std::unique_ptr<FileWatch> g_energy_saver_ref_for_uuid;

// The directory is made first: a watch needs it, and the defaults are written into it.
std::unique_ptr<FileWatch> watch_file(const std::string& path, std::function<void()> on_change) {
    valmon::runloop::RunLoop* loop = daemon_loop_or_null();
    // Without a run loop, or when the directory cannot be made, the pointer stays empty and the
    // file is seen only through the periodic re-read.
    if (loop == nullptr || !valmon::prefs::make_prefs_directory(path)) {
        return nullptr;
    }
    return FileWatch::create(*loop, path, std::move(on_change));
}

bool is_notice_to_read(preference_notice notice) {
    return notice == preference_notice::commit || notice == preference_notice::apply;
}

}  // namespace

void init_perference() {
    // Alone mode leaves both pointers empty, so cleanup has nothing to release.
    if (is_alone_mode()) {
        return;
    }
    g_energy_saver_ref = watch_file(valmon::paths::pm_prefs(), [] {
        energy_saver_preferences_callback(preference_notice::commit);
    });
    if (const auto host = get_uuid_plist_path()) {
        g_energy_saver_ref_for_uuid = watch_file(
            *host, [] { energy_saver_preferences_callback_for_uuid(preference_notice::commit); });
    }
    restoreDefaultPlistUPS();
    if (!isEnergySaverPerferenceExist()) {
        createEnergySaverPerference();
    }
    restoreDefaultPlistUPSForUUID();
    if (!isEnergySaverPerferenceExistForUUID()) {
        createEnergySaverPerferenceForUUID();
    }
    // The per-host read runs before the system-wide one, and the correction runs last, after the
    // create steps have written their defaults.
    restoreEnergySaverPerferenceForUUID();
    restoreEnergySaverPerference();
    correctUPSThresholdPerference();
}

void perference_cleanup() {
    g_energy_saver_ref.reset();
    g_energy_saver_ref_for_uuid.reset();
}

void energy_saver_preferences_callback(preference_notice notice) {
    record_log("\tenergy_saver_preferences_callback : in\n");
    if (!is_notice_to_read(notice)) {
        return;
    }
    record_log("\tenergy_saver_preferences_callback kSCPreferencesNotificationCommit : in\n");
    restoreEnergySaverPerference();
}

void energy_saver_preferences_callback_for_uuid(preference_notice notice) {
    record_log("\tenergy_saver_preferences_callback_for_uuid : in\n");
    if (!is_notice_to_read(notice)) {
        return;
    }
    record_log(
        "\tenergy_saver_preferences_callback_for_uuid kSCPreferencesNotificationCommit : in\n");
    restoreEnergySaverPerferenceForUUID();
    correctUPSThresholdPerference();
}

void ontimer_monitor_plist_event_callback() {
    restoreDefaultPlistUPS();
    restoreEnergySaverPerference();
    restoreDefaultPlistUPSForUUID();
    restoreEnergySaverPerferenceForUUID();
    correctUPSThresholdPerference();
}

std::optional<std::string> get_uuid_plist_path() {
    return valmon::prefs::host_prefs_path();
}

}  // namespace valmond
