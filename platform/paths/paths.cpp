/*
 * Builds every filesystem path that the daemon and its tools use from fixed absolute locations,
 * each prefixed by root(). The root comes from the VALMON_ROOT environment variable with its
 * trailing slashes removed, so the whole layout can be moved under another directory. It is read
 * again on each call. Socket and process-group files derive from run_dir, and settings files from
 * config_dir.
 */
#include "platform/paths/paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace valmon::paths {

std::string root() {
    // A process whose real user is not its effective one has its environment from a user with
    // fewer rights: its paths are the system's.
    if (::getuid() != ::geteuid()) {
        return {};
    }
    const char* env = std::getenv("VALMON_ROOT");
    // An unset or empty variable leaves paths absolute. "/tmp/x//" becomes "/tmp/x", giving
    // "/tmp/x/etc/valmond", and a root of "/" becomes empty.
    std::string prefix = env != nullptr ? env : "";
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    return prefix;
}

std::string under_root(std::string_view absolute) {
    // The two parts are joined as they stand, so `absolute` must begin with a slash.
    return root() + std::string{absolute};
}

std::string run_dir() {
    return under_root("/var/run/valmond");
}
std::string user_socket() {
    return run_dir() + "/com.qorvix.valmon.ipc";
}
std::string privileged_socket() {
    return run_dir() + "/com.qorvix.valmond.ipc";
}
std::string hook_script_group() {
    return run_dir() + "/valsys-shutdown.pgid";
}
std::string config_dir() {
    return under_root("/etc/valmond");
}
std::string config_file() {
    return config_dir() + "/valmond.conf";
}

std::string watt_history_file(int year) {
    char name[32];
    // The year is padded to four digits, so 7 gives watthistory0007.plist. The buffer holds the
    // name for any int.
    std::snprintf(name, sizeof name, "%s%04d.plist", "watthistory", year);
    return config_dir() + "/" + name;
}

std::string hook_script() {
    return config_dir() + "/valsys-shutdown.sh";
}
std::string log_file() {
    return under_root("/var/log/valmond.log");
}
std::string device_cache() {
    return under_root("/var/valmond.dev");
}
std::string machine_id() {
    return under_root("/etc/machine-id");
}
std::string pm_prefs_dir() {
    return under_root("/var/lib/valmond");
}
std::string pm_prefs() {
    return pm_prefs_dir() + "/PowerManagement.plist";
}

std::string pm_prefs_for_host(std::string_view host_uuid) {
    // The host id is inserted as given, with no checking.
    return pm_prefs_dir() + "/PowerManagement." + std::string{host_uuid} + ".plist";
}

std::string daemon_program() {
    return under_root("/usr/sbin/valmond");
}
std::string service_unit() {
    return under_root("/etc/systemd/system/com.qorvix.valmond.service");
}
std::string pmset_tool() {
    return under_root("/usr/libexec/valmond/pmset");
}
std::string installer_tool() {
    return under_root("/usr/libexec/orvane/installer");
}
std::string installer_state() {
    return under_root("/var/lib/orvane");
}
std::string shutdown_tool() {
    return under_root("/sbin/shutdown");
}
std::string upsshutdown_tool() {
    return under_root("/usr/libexec/upsshutdown");
}
std::string app_resources() {
    return under_root("/usr/lib/orvane");
}
std::string pkexec_tool() {
    return under_root("/usr/bin/pkexec");
}
std::string pkcheck_tool() {
    return under_root("/usr/bin/pkcheck");
}
std::string dbus_send_tool() {
    return under_root("/usr/bin/dbus-send");
}

bool fits_socket_path(std::string_view path) {
    // Compares the byte length only; the paths built above carry the root prefix, which adds to
    // that length.
    return path.size() <= kMaxSocketPath;
}

}  // namespace valmon::paths
