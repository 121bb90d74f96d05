#include "daemon/src/daemon.h"

#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "daemon/src/client.h"
#include "daemon/src/config.h"
#include "daemon/src/config_dir.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/diagnostic.h"
#include "daemon/src/events.h"
#include "daemon/src/hook_run.h"
#include "daemon/src/instance_lock.h"
#include "daemon/src/ipc.h"
#include "daemon/src/log.h"
#include "daemon/src/pipeipc.h"
#include "daemon/src/power_condition.h"
#include "daemon/src/preference.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/shutdown.h"
#include "daemon/src/timers.h"
#include "daemon/src/trusted_paths.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/version.h"
#include "daemon/src/watthour.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "platform/prefs/host_uuid.h"

namespace valmond {
namespace {

// Logged on SIGTERM, indexed by the UPS state.
constexpr std::array<const char*, 10> kStateTexts{
    "\tEVENT_NORMAL\n",
    "\tEVENT_POWER_FAILURE\n",
    "\tEVENT_???\n",
    "\tEVENT_LOST_COMMUNICATION\n",
    "\tEVENT_ESTABLISH_COMMUNICATION\n",
    "\tEVENT_CHARGING\n",
    "\tEVENT_STOP_CHARGING\n",
    "\tEVENT_DISCHARGING\n",
    "\tEVENT_STOP_DISCHARGING\n",
    "\tEVENT_FAULT\n",
};

const char* state_text(int state) {
    return state >= 0 && state < static_cast<int>(kStateTexts.size()) ? kStateTexts[state]
                                                                      : "\tEVENT_???\n";
}

void common_stop() {
    // The running hour is kept across a restart; a store adds to the hour's cell and clears
    // the samples, so nothing is counted twice.
    store_watthour();
    clearWattageHourDictionary();
    perference_cleanup();
    daemon_loop().stop();
}

void reload_on_hangup() {
    record_log("\tReceived SIGHUP signal to reload config-file\n");
    reload_daemon_settings(daemon_setting);
    onnotice_changed(NOTICE_CONFIG);
    apply_alarm_setting();
    // Listeners are made anew, each taking the place of the one before; connected clients
    // stay. A failure here keeps the daemon running with what it has.
    if (ipc_init()) {
        ipc_create_runloop();
    }
}

bool setup_channel() {
    if (is_alone_mode()) {
        return pipeipc_init() && pipeipc_create_runloop();
    }
    if (!ipc_init() || !ipc_create_runloop()) {
        return false;
    }
    client_init();
    return true;
}

void close_channel() {
    if (is_alone_mode()) {
        pipeipc_close();
        return;
    }
    client_cleanup();
    ipc_cleanup();
}

// Returns false when the daemon must not start: one unknown argument needs the root group.
bool read_run_mode(int argc, const char* const* argv) {
    if (argc != 2) {
        return true;
    }
    if (std::strcmp(argv[1], "-slave") == 0) {
        set_alone_mode(true);
        return true;
    }
    return ::getgid() == 0;
}

void log_version() {
    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(), "\tDaemon version:%s\n", kDaemonVersion);
    record_log(line.data());
    record_log(log_strings[11]);
}

void restore_settings() {
    if (is_alone_mode()) {
        setting_init(daemon_setting);
        return;
    }
    if (config_dir_foreign()) {
        record_log(
            "\tThe configuration directory is not root's alone: nothing is written to it.\n");
    }
    remove_interrupted_stores();
    restore_daemon_settings(daemon_setting);
    init_signal();
    init_perference();
    restoreWattageHourDictionary();
}

// Service mode: the run directory and the lock that makes this the only daemon. Nothing else
// is touched before it is held.
bool take_service_ground(instance_lock& lock) {
    switch (prepare_dir(valmon::paths::run_dir(), 0755)) {
        case dir_state::usable:
            break;
        case dir_state::foreign:
            record_log("\tThe run directory is not root's alone: the daemon stops.\n");
            record_log(log_strings[12]);
            return false;
        case dir_state::missing:
            record_log(log_strings[12]);  // as when the sockets cannot be made in it
            return false;
    }
    lock = take_instance_lock();
    if (!lock.fd) {
        record_log(lock.held_elsewhere ? "\tAnother daemon is running: this one stops.\n"
                                       : "\tThe daemon's lock cannot be taken: it stops.\n");
        return false;
    }
    return true;
}

int run_daemon() {
    instance_lock lock;
    if (!is_alone_mode() && !take_service_ground(lock)) {
        return -1;
    }
    log_version();
    if (!is_alone_mode()) {
        end_leftover_hook_script();
    }
    restore_settings();
    if (!setup_channel()) {
        // Whatever start-up put on the loop goes before the loop does.
        close_channel();
        perference_cleanup();
        record_log(log_strings[12]);
        return -1;
    }
    dev_start(ups_data);
    start_timertask(TIMER_DEV_REG, 1.0);
    start_timertask(TIMER_DEV_CONNECT, 10.0);

    daemon_loop().run();

    end_hook_script_at_stop();
    close_channel();
    perference_cleanup();
    ups_cleanup(ups_data);
    dev_finish(ups_data);
    record_log(log_strings[12]);
    return 0;
}

}  // namespace

void init() {
    reset_power_condition();
    reset_diagnostic_tracking();
    reset_watt_sampling();
    g_dev_retry_count = 0;
    reset_status_property_changed();
}

void init_signal() {
    // SIGINT: Ctrl-C in the terminal of a daemon run by hand deserves the clean-up SIGTERM gets.
    for (const int signo : {SIGTERM, SIGQUIT, SIGHUP, SIGINT}) {
        daemon_loop().add_signal(signo, quit);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void quit(int signo) {
    switch (signo) {
        case SIGHUP:
            reload_on_hangup();
            break;
        case SIGQUIT:
            record_log("\tReceived SIGQUIT signal to stop daemon process\n");
            common_stop();
            break;
        case SIGINT:
        case SIGTERM:
            record_log("\tReceived SIGTERM signal, maybe OS is shutting down\n");
            record_log(state_text(ups_data.status.state));
            common_stop();
            break;
        default:
            break;
    }
}

bool get_host_uuid(std::array<char, 37>& uuid) {
    const auto text = valmon::prefs::read_host_uuid();
    if (!text || text->size() >= uuid.size()) {
        return false;
    }
    std::array<char, 37> out{};
    text->copy(out.data(), text->size());
    uuid = out;
    return true;
}

int valmond_main(int argc, const char* const* argv) {
    init();
    g_utility_failed = false;
    reset_power_event_monitor();
    if (!read_run_mode(argc, argv)) {
        return -1;
    }
    valmon::runloop::SystemClock clock;
    const auto loop = valmon::runloop::RunLoop::create(clock);
    if (!loop) {
        record_log(log_strings[12]);
        return -1;
    }
    set_daemon_loop(loop.get());
    const int status = run_daemon();
    set_daemon_loop(nullptr);
    return status;
}

}  // namespace valmond
