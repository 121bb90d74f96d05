/*
 * Each public request maps one daemon setting to a single run of the pmset tool, made of a scope
 * flag, a setting name and an integer. run_pmset builds that command, runs the tool, waits for its
 * status, logs the request name with its outcome, and returns whether the tool exited
 * successfully.
 */
#include "daemon/src/pmset.h"

#include <string>
#include <string_view>
#include <vector>

#include "daemon/src/log.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process.h"

namespace valmond {
namespace {

// An argument vector, never a shell line: nothing in a value can change the command.
bool run_pmset(std::string_view request, std::string_view scope, std::string_view setting,
               int value) {
    // The tool path comes first as the program to run, and the integer is written in decimal, so a
    // disabled threshold reaches the tool as the text -1.
    const std::vector<std::string> argv{valmon::paths::pmset_tool(), std::string{scope},
                                        std::string{setting}, std::to_string(value)};
    const auto status = valmon::runloop::run_process(argv);
    // An empty status counts as failure, the same as an exit that exited_ok rejects.
    const bool ok = status && valmon::runloop::exited_ok(*status);
    std::string line{"\t"};
    line += request;
    line += ok ? " : true\n" : " : false\n";
    record_log(line);
    return ok;
}

// -1 switches a threshold off.
int threshold_argument(bool enabled, int value) {
    return enabled ? value : -1;
}

}  // namespace

bool request_auto_startup_os(bool on) {
    return run_pmset("request_auto_startup_os", "-u", "autorestart", on ? 1 : 0);
}

bool request_sleep_change_to_hibernate(bool on) {
    // hibernatemode is set with -a for every power source, while the other four settings use -u.
    return run_pmset("request_sleep_change_to_hibernate", "-a", "hibernatemode", on ? 25 : 0);
}

bool request_power_outage_shutdown_os(bool enabled, int minutes) {
    return run_pmset("request_power_outage_shutdown_os", "-u", "haltafter",
                     threshold_argument(enabled, minutes));
}

bool request_low_runtime_shutdown_os(bool enabled, int minutes) {
    return run_pmset("request_low_runtime_shutdown_os", "-u", "haltremain",
                     threshold_argument(enabled, minutes));
}

bool request_low_battery_shutdown_os(bool enabled, int percent) {
    return run_pmset("request_low_battery_shutdown_os", "-u", "haltlevel",
                     threshold_argument(enabled, percent));
}

}  // namespace valmond
