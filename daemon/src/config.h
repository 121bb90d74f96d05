#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/daemon_config.h"

namespace valmond {

// The daemon's settings; the configuration file holds six of them.
extern valmon::daemon_config daemon_setting;

inline constexpr int kSettingItemCount = 7;

// Defaults; show_shutdown_os_option follows the run mode.
void setting_init(valmon::daemon_config& setting);
// Defaults, then (service mode) the configuration file. A missing or unreadable file leaves the
// defaults.
void restore_daemon_settings(valmon::daemon_config& setting);
// Reload on SIGHUP: as restore_daemon_settings, but the settings that live in the
// power-management preferences keep their current values.
void reload_daemon_settings(valmon::daemon_config& setting);
// Rewrites the configuration file from daemon_setting, keeping the administrator's own lines.
// Nothing in alone mode (true). False when the file could not be replaced, or when an existing
// file could not be read whole: it is then left as it is.
bool store_daemon_settings(const valmon::daemon_config& setting);

// True when the file would hold the same for both: no item differs.
bool same_stored_settings(const valmon::daemon_config& a, const valmon::daemon_config& b);

// One item's value as the file holds it; empty for an item outside 0..6.
std::string get_setting_value(int item, const valmon::daemon_config& setting);
// Applies one value; false for an invalid value or an item outside 0..6.
bool set_setting_value(std::string_view value, int item, valmon::daemon_config& setting);

// The line grammar, shared by reading and rewriting.
bool fetch_pair(std::string_view line, std::string& key, std::string& value);
int find_setting_item(std::string_view key);

// Reading as a pure function of the file's text, for the reader and for fuzzing.
void parse_settings_text(std::string_view text, valmon::daemon_config& setting);
// The rewritten text for an existing file's text (nullptr: no file).
std::string build_settings_text(const std::string* existing, const valmon::daemon_config& setting);

}  // namespace valmond
