#pragma once

#include <string>
#include <string_view>

// Every file, directory and tool the system uses. VALMON_ROOT=/dir puts all of them under /dir,
// so tests and the demo run anywhere without touching the real system.
namespace valmon::paths {

// The prefix from VALMON_ROOT without trailing slashes; empty when unset, and in a process whose
// real user is not its effective one.
std::string root();
// `absolute` (which starts with '/') under the root.
std::string under_root(std::string_view absolute);

std::string run_dir();                    // /var/run/valmond
std::string user_socket();                // /var/run/valmond/com.qorvix.valmon.ipc
std::string privileged_socket();          // /var/run/valmond/com.qorvix.valmond.ipc
std::string hook_script_group();          // /var/run/valmond/valsys-shutdown.pgid
std::string config_dir();                 // /etc/valmond
std::string config_file();                // /etc/valmond/valmond.conf
std::string watt_history_file(int year);  // /etc/valmond/watthistory%04d.plist
std::string hook_script();                // /etc/valmond/valsys-shutdown.sh
std::string log_file();                   // /var/log/valmond.log
std::string device_cache();               // /var/valmond.dev
std::string machine_id();                 // /etc/machine-id
std::string pm_prefs_dir();               // /var/lib/valmond
std::string pm_prefs();                   // /var/lib/valmond/PowerManagement.plist
std::string pm_prefs_for_host(std::string_view host_uuid);  // .../PowerManagement.%s.plist

std::string daemon_program();    // /usr/sbin/valmond
std::string service_unit();      // /etc/systemd/system/com.qorvix.valmond.service
std::string pmset_tool();        // /usr/libexec/valmond/pmset
std::string installer_tool();    // /usr/libexec/orvane/installer
std::string installer_state();   // /var/lib/orvane: the installer's lock and staging
std::string shutdown_tool();     // /sbin/shutdown
std::string upsshutdown_tool();  // /usr/libexec/upsshutdown
std::string app_resources();     // /usr/lib/orvane
std::string pkexec_tool();       // /usr/bin/pkexec
std::string pkcheck_tool();      // /usr/bin/pkcheck
std::string dbus_send_tool();    // /usr/bin/dbus-send

// sockaddr_un holds 107 characters and a terminator.
inline constexpr std::size_t kMaxSocketPath = 107;
bool fits_socket_path(std::string_view path);

}  // namespace valmon::paths
