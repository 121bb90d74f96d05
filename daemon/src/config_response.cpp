/*
 * Builds the text replies to the CONFIG/CONFIG_PUSH and VERSION requests. Each reply is a header
 * line, then key=value lines, then an empty line, all appended to the caller's buffer. The
 * settings come from the shared daemon_setting. The version answer compares the client's leading
 * "major.minor" with the daemon's own.
 */
#include "daemon/src/config_response.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "common/daemon_config.h"
#include "daemon/src/config.h"
#include "daemon/src/protocol.h"
#include "daemon/src/protocol_lines.h"
#include "daemon/src/version.h"

namespace valmond {
namespace {

// Every caller passes the key with its "=" already on it, so the line is the two texts joined:
// "alarm=" and "on" give "alarm=on\n".
void append_line(std::string& response, std::string_view key, std::string_view value) {
    response += key;
    response += value;
    response += '\n';
}

void append_on_off(std::string& response, std::string_view key, bool value) {
    append_line(response, key, value ? "on" : "off");
}

void append_number(std::string& response, std::string_view key, std::int32_t value) {
    append_line(response, key, std::to_string(value));
}

// A value outside the four modes is written as nothing at all.
std::string_view alarm_word(std::int32_t alarm) {
    switch (alarm) {
        case valmon::ALARM_OFF:
            return "off";
        case valmon::ALARM_ON:
            return "on";
        case valmon::ALARM_MUTE:
            return "mute";
        case valmon::ALARM_ON_SOMETIME:
            return "on_sometime";
        default:
            return "";
    }
}

// major * 1000 + minor from a text that starts "<digits>.<digits>"; the rest is ignored.
std::optional<std::int64_t> version_rank(std::string_view text) {
    const char* const end = text.data() + text.size();
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    // from_chars reads no spaces and no sign for an unsigned type, so " 2.1" or "-2.1" has no
    // rank. A major too large for 32 bits fails as out of range.
    const auto [after_major, major_error] = std::from_chars(text.data(), end, major);
    if (major_error != std::errc{} || after_major == end || *after_major != '.') {
        return std::nullopt;
    }
    // Digits must follow the dot, so "3." and "3.x" have no rank. "3.10-beta" gives 3 * 1000 + 10
    // = 3010, because parsing stops at the first non-digit.
    if (std::from_chars(after_major + 1, end, minor).ec != std::errc{}) {
        return std::nullopt;
    }
    return std::int64_t{major} * 1000 + minor;
}

}  // namespace

bool get_daemon_config(std::string& response, int mode) {
    const valmon::daemon_config& setting = daemon_setting;
    // Any mode other than MODE_PUSH gets the CONFIG header.
    response += mode == MODE_PUSH ? "CONFIG_PUSH\n" : "CONFIG\n";
    append_line(response, "alarm=", alarm_word(setting.alarm));
    append_on_off(response, "auto_off_in_shutdown=", setting.auto_off_in_shutdown);
    append_number(response, "off_delay_in_shutdown=", setting.off_delay_in_shutdown);
    append_on_off(response, "mute_in_shutdown=", setting.mute_in_shutdown);
    append_on_off(response, "auto_restart=", setting.auto_restart);
    append_on_off(response, "force_reboot=", setting.force_reboot);
    append_on_off(response, "hibernate_in_sleep=", setting.hibernate_in_sleep);
    append_on_off(response, "auto_startup_os=", setting.auto_startup_os);
    append_on_off(response, "show_sd_os_option=", setting.show_shutdown_os_option);
    append_on_off(response, "low_batt_sd_os=", setting.low_battery_shutdown_os);
    append_number(response, "low_batt_sd_os_thr=", setting.low_battery_shutdown_os_threshold);
    append_on_off(response, "low_runtime_sd_os=", setting.low_runtime_shutdown_os);
    append_number(response, "low_runtime_sd_os_thr=", setting.low_runtime_shutdown_os_threshold);
    append_on_off(response, "power_outage_sd_os=", setting.power_outage_shutdown_os);
    append_number(response, "power_outage_sd_os_thr=", setting.power_outage_shutdown_os_threshold);
    // The empty line ends the reply block.
    response += '\n';
    return true;
}

bool check_compatible(std::string_view client_version) {
    const std::optional<std::int64_t> client = version_rank(client_version);
    const std::optional<std::int64_t> daemon = version_rank(kDaemonVersion);
    // Both texts must parse, and then an older or equal client passes. For example, a client
    // "2.3.1" ranks 2003: it passes against a daemon at "2.5" (2005) but not against one at "2.2"
    // (2002).
    return client && daemon && *client <= *daemon;
}

bool get_daemon_version(const std::string& request, std::string& response) {
    if (request.empty()) {
        return false;
    }
    // A request made only of newlines returns true and appends nothing.
    if (request.find_first_not_of('\n') == std::string::npos) {
        return true;
    }
    // The first client_version line that has a value decides; later lines are not read.
    for (const body_line& line : read_body_lines(request)) {
        // A bare client_version names no version; look further.
        if (line.key != "client_version" || !line.has_value) {
            continue;
        }
        response += "VERSION\ndaemon_version=";
        response += kDaemonVersion;
        response += "\ncompatible=";
        // A client that is newer, or whose version cannot be ranked, is reported as "unknown",
        // never as "no".
        response += check_compatible(line.value) ? "yes" : "unknown";
        response += "\n\n";
        return true;
    }
    // When no client_version line has a value, the result is false and the response is left as it
    // was.
    return false;
}

}  // namespace valmond
