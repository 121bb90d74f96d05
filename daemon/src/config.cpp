/*
 * Reads and rewrites the daemon's key = value configuration file, whose seven items map onto
 * fields of daemon_config. Reading passes each line through fetch_pair and find_setting_item, and
 * set_setting_value applies the first valid line of each key, tracked in an item_marks bitset.
 * Rewriting walks the existing text the same way: it replaces the first occurrence of each key
 * with get_setting_value's text, keeps every other line, then appends each key not yet written
 * after its note. The two alarm keys share one field, so their order in the file decides the
 * result, and alone mode neither reads nor writes the file.
 */
#include "daemon/src/config.h"

#include <sys/stat.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "daemon/src/config_dir.h"
#include "daemon/src/log.h"
#include "daemon/src/run_mode.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond {

// Shared with the rest of the daemon; write_settings_file reads it directly rather than taking a
// record.
valmon::daemon_config daemon_setting;

namespace {

using valmon::daemon_config;

// Indices into both string tables and into item_marks, so this order must match
// setting_item_tokens and setting_item_notations position for position.
enum setting_item : int {
    ITEM_ENABLE_ALARM = 0,
    ITEM_ALARM_ONLY_OS_ON = 1,
    ITEM_TURN_UPS_OFF = 2,
    ITEM_UPS_DELAY_OFF = 3,
    ITEM_MUTE_AFTER_OS_OFF = 4,
    ITEM_AUTO_TURN_UPS_ON = 5,
    ITEM_FORCE_UPS_OFFON = 6,
};

// Matched exactly and case-sensitively by find_setting_item; position i is item i.
constexpr std::array<std::string_view, kSettingItemCount> setting_item_tokens = {
    "enable-alarm",      "enable-alarm-only-os-on", "turn-ups-off",    "ups-delay-off",
    "mute-after-os-off", "auto-turn-ups-on",        "force-ups-offon",
};

// Note block written ahead of each item the rewritten text lacks; each starts with a newline so it
// follows a blank line.
constexpr std::array<std::string_view, kSettingItemCount> setting_item_notations = {
    "\n# Turn UPS alarm on or off.\n"
    "# The allowed options are yes and no. Default is yes.",
    "\n# Turn UPS alarm on only computer on.\n"
    "# The allowed options are yes and no. Default is no.",
    "\n# Daemon will turn UPS power off once it ask system shutdown cause by a power\n"
    "# event. Allowed options are yes and no. Default is yes.",
    "\n# A delay time in seconds to turn UPS power off after system shutdown cause by\n"
    "# a power event. The allowed range is 0 ~ 600. Default is 300 sec.(3 min.)",
    "\n# Turn UPS alarm mute after system shutdown cause by a power event.\n"
    "# The allowed options are yes and no. Default is no.",
    "\n# Allow turn UPS on automatically when power restore.\n"
    "# The allowed options are yes and no. Default is yes.",
    "\n# Allow force UPS reboot when power restore in shutdown procedure.\n"
    "# The allowed options are yes and no. Default is yes.",
};

// Opens a newly created file only; an existing file keeps its own lines.
constexpr std::string_view kFileHeader = "#\n# valmond configuration file\n#\n";

// Keys and values are held in fields of this size, terminator included.
constexpr std::size_t kFieldSize = 128;
// Far beyond any real configuration; a bigger file is not ours to read or rewrite.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
// Owner read and write, everyone else read only.
constexpr mode_t kFileMode = 0644;

// The upper bound of the delay, and also the point past which parse_delay_seconds stops taking
// digits.
constexpr std::int64_t kMaxDelaySeconds = 600;

using item_marks = std::bitset<kSettingItemCount>;

// The same six characters as isspace in the C locale, without any dependence on the current
// locale.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view erase_front_garbage(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view erase_tail_garbage(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Hands each whole line, trailing white space removed, to `operation`.
template <typename Operation>
void for_each_line(std::string_view text, Operation&& operation) {
    // Traces: "a\nb" hands over "a" then "b"; "a\n" hands over "a" only, because the text is empty
    // after the newline; an empty text makes no call. A trailing "\r" is trimmed as white space.
    while (!text.empty()) {
        const auto end = text.find('\n');
        operation(erase_tail_garbage(text.substr(0, end)));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

enum class switch_value { invalid, on, off };

// Only exact lower-case words count; "Yes" or "1" is invalid and leaves the field unchanged.
switch_value parse_switch(std::string_view value) {
    if (value == "yes" || value == "on") {
        return switch_value::on;
    }
    if (value == "no" || value == "off") {
        return switch_value::off;
    }
    return switch_value::invalid;
}

bool set_switch(std::string_view value, bool& field) {
    const switch_value parsed = parse_switch(value);
    if (parsed == switch_value::invalid) {
        return false;
    }
    field = parsed == switch_value::on;
    return true;
}

// An optional sign and digits, anything after them ignored. The magnitude saturates rather than
// wraps, so a huge number can never come back as a small one.
bool parse_delay_seconds(std::string_view value, std::int64_t& seconds) {
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || value.front() < '0' || value.front() > '9') {
        return false;
    }
    std::int64_t magnitude = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            break;
        }
        // Once the magnitude passes 600 it stops growing: "99999" runs 9, 99, 999 and stays at
        // 999, which set_delay then clamps to 600.
        if (magnitude <= kMaxDelaySeconds) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    seconds = negative ? -magnitude : magnitude;
    return true;
}

bool set_delay(std::string_view value, std::int32_t& minutes) {
    std::int64_t seconds = 0;
    if (!parse_delay_seconds(value, seconds)) {
        return false;
    }
    // Clamped to 0..600, then cut to whole minutes: "90" becomes 1 minute and is written back as
    // "60"; "59" becomes 0; "-5" becomes 0; "12x" reads as 12.
    if (seconds > kMaxDelaySeconds) {
        seconds = kMaxDelaySeconds;
    } else if (seconds < 0) {
        seconds = 0;
    }
    minutes = static_cast<std::int32_t>(seconds / 60);
    return true;
}

bool set_alarm(std::string_view value, daemon_config& setting) {
    const switch_value parsed = parse_switch(value);
    if (parsed == switch_value::invalid) {
        return false;
    }
    // This overwrites ALARM_ON_SOMETIME if the other key set it earlier, so whichever alarm key
    // comes later in the file decides.
    setting.alarm = parsed == switch_value::on ? valmon::ALARM_ON : valmon::ALARM_OFF;
    return true;
}

// "no" leaves the alarm as the other key set it.
bool set_alarm_only_os_on(std::string_view value, daemon_config& setting) {
    const switch_value parsed = parse_switch(value);
    if (parsed == switch_value::invalid) {
        return false;
    }
    if (parsed == switch_value::on) {
        setting.alarm = valmon::ALARM_ON_SOMETIME;
    }
    return true;
}

std::string_view yes_no(bool on) {
    return on ? "yes" : "no";
}

// The first valid line of each key wins; an invalid one leaves the key open for a later line.
void process_restore(std::string_view line, item_marks& applied, daemon_config& setting) {
    std::string key;
    std::string value;
    if (!fetch_pair(line, key, value)) {
        return;
    }
    const int item = find_setting_item(key);
    // Unknown keys, and keys already applied by an earlier valid line, are skipped.
    if (item < 0 || applied.test(static_cast<std::size_t>(item))) {
        return;
    }
    if (set_setting_value(value, item, setting)) {
        applied.set(static_cast<std::size_t>(item));
    }
}

// Writes "token = value", the form fetch_pair reads back.
void append_setting(std::string& text, int item, const daemon_config& setting) {
    text += setting_item_tokens[static_cast<std::size_t>(item)];
    text += " = ";
    text += get_setting_value(item, setting);
    text += '\n';
}

// The first occurrence of each key takes the current value; every other line stays as it was.
void process_store(std::string_view line, item_marks& written, const daemon_config& setting,
                   std::string& text) {
    std::string key;
    std::string value;
    const int item = fetch_pair(line, key, value) ? find_setting_item(key) : -1;
    if (item < 0 || written.test(static_cast<std::size_t>(item))) {
        // Comments, blank lines, unknown keys and repeated keys are copied with trailing white
        // space trimmed. A repeated key has no effect on reading, since the rewritten first
        // occurrence is always valid.
        text += line;
        text += '\n';
        return;
    }
    // The later of the two alarm keys decides on reading, so an "on only while the computer
    // runs" alarm needs "enable-alarm" ahead of it, or it reads back as plainly on.
    if (item == ITEM_ALARM_ONLY_OS_ON && setting.alarm == valmon::ALARM_ON_SOMETIME &&
        !written.test(ITEM_ENABLE_ALARM)) {
        // A later enable-alarm line in the file then counts as a repeat: it is copied unchanged
        // and ignored on reading.
        append_setting(text, ITEM_ENABLE_ALARM, setting);
        written.set(ITEM_ENABLE_ALARM);
    }
    append_setting(text, item, setting);
    written.set(static_cast<std::size_t>(item));
}

// True when stat succeeds or the file is absent; any other error fails, so a file that may exist
// is never replaced by defaults.
bool config_file_exists(const std::string& path, bool& exists) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        exists = true;
        return true;
    }
    exists = false;
    return errno == ENOENT;
}

// Rewrites the file with daemon_setting, keeping the administrator's own lines.
bool write_settings_file() {
    if (!prepare_config_dir()) {
        return false;
    }
    const std::string path = valmon::paths::config_file();
    bool exists = false;
    if (!config_file_exists(path, exists)) {
        return false;
    }
    std::string existing;
    // A file we cannot read whole is left alone rather than replaced by our defaults.
    if (exists && !valmon::fs::read_file(path, existing, kMaxFileSize)) {
        return false;
    }
    const std::string text = build_settings_text(exists ? &existing : nullptr, daemon_setting);
    // Never write what the next start would refuse to read.
    if (text.size() > kMaxFileSize) {
        return false;
    }
    return valmon::fs::write_file_atomically(path, text, kFileMode);
}

}  // namespace

void setting_init(daemon_config& setting) {
    setting = daemon_config{};
    // True outside alone mode only.
    setting.show_shutdown_os_option = !is_alone_mode();
}

void restore_daemon_settings(daemon_config& setting) {
    setting_init(setting);
    // In alone mode the defaults stand and the file is never opened.
    if (is_alone_mode()) {
        return;
    }
    std::string text;
    if (valmon::fs::read_file(valmon::paths::config_file(), text, kMaxFileSize)) {
        parse_settings_text(text, setting);
    }
}

void reload_daemon_settings(daemon_config& setting) {
    // Taken before the restore overwrites everything; none of the eight fields copied back is a
    // file item, so a reload never resets them to defaults.
    const daemon_config kept = setting;
    restore_daemon_settings(setting);
    setting.auto_startup_os = kept.auto_startup_os;
    setting.hibernate_in_sleep = kept.hibernate_in_sleep;
    setting.low_battery_shutdown_os = kept.low_battery_shutdown_os;
    setting.low_battery_shutdown_os_threshold = kept.low_battery_shutdown_os_threshold;
    setting.power_outage_shutdown_os = kept.power_outage_shutdown_os;
    setting.power_outage_shutdown_os_threshold = kept.power_outage_shutdown_os_threshold;
    setting.low_runtime_shutdown_os = kept.low_runtime_shutdown_os;
    setting.low_runtime_shutdown_os_threshold = kept.low_runtime_shutdown_os_threshold;
}

// The record written is always daemon_setting; callers pass it for symmetry with restore.
bool store_daemon_settings(const daemon_config& /*setting*/) {
    // Reports success without touching the disk.
    if (is_alone_mode()) {
        return true;
    }
    if (!write_settings_file()) {
        // The settings stay in force until the next start; the administrator learns why.
        record_log("\tstore_daemon_settings - valmond.conf : false\n");
        return false;
    }
    return true;
}

bool same_stored_settings(const daemon_config& a, const daemon_config& b) {
    // Compares the text each item would be written as, so fields the file does not hold never make
    // two records differ.
    for (int item = 0; item < kSettingItemCount; ++item) {
        if (get_setting_value(item, a) != get_setting_value(item, b)) {
            return false;
        }
    }
    return true;
}

std::string get_setting_value(int item, const daemon_config& setting) {
    switch (item) {
        case ITEM_ENABLE_ALARM:
            // ALARM_ON_SOMETIME writes "yes" here and "yes" for the next item; read back in that
            // order, it becomes ALARM_ON and then ALARM_ON_SOMETIME again.
            return std::string{yes_no(setting.alarm != valmon::ALARM_OFF)};
        case ITEM_ALARM_ONLY_OS_ON:
            return std::string{yes_no(setting.alarm == valmon::ALARM_ON_SOMETIME)};
        case ITEM_TURN_UPS_OFF:
            return std::string{yes_no(setting.auto_off_in_shutdown)};
        case ITEM_UPS_DELAY_OFF:
            // Held in minutes and written in seconds, widened before multiplying: 5 minutes
            // becomes "300".
            return std::to_string(std::int64_t{setting.off_delay_in_shutdown} * 60);
        case ITEM_MUTE_AFTER_OS_OFF:
            return std::string{yes_no(setting.mute_in_shutdown)};
        case ITEM_AUTO_TURN_UPS_ON:
            return std::string{yes_no(setting.auto_restart)};
        case ITEM_FORCE_UPS_OFFON:
            return std::string{yes_no(setting.force_reboot)};
        default:
            return {};
    }
}

bool set_setting_value(std::string_view value, int item, daemon_config& setting) {
    switch (item) {
        case ITEM_ENABLE_ALARM:
            return set_alarm(value, setting);
        case ITEM_ALARM_ONLY_OS_ON:
            return set_alarm_only_os_on(value, setting);
        case ITEM_TURN_UPS_OFF:
            return set_switch(value, setting.auto_off_in_shutdown);
        case ITEM_UPS_DELAY_OFF:
            return set_delay(value, setting.off_delay_in_shutdown);
        case ITEM_MUTE_AFTER_OS_OFF:
            return set_switch(value, setting.mute_in_shutdown);
        case ITEM_AUTO_TURN_UPS_ON:
            return set_switch(value, setting.auto_restart);
        case ITEM_FORCE_UPS_OFFON:
            return set_switch(value, setting.force_reboot);
        default:
            return false;
    }
}

// Trace: "  turn-ups-off =  no" gives key "turn-ups-off" and value "no". A line whose first
// non-blank character is '#' is a comment. A line without '=' is no pair. An empty value is
// returned and later rejected by the setter.
bool fetch_pair(std::string_view line, std::string& key, std::string& value) {
    line = erase_front_garbage(line);
    if (line.empty() || line.front() == '#') {
        return false;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view found_key = erase_tail_garbage(line.substr(0, equals));
    // Such a key does not fit its field, so it can be no key of the table.
    if (found_key.size() >= kFieldSize) {
        return false;
    }
    key.assign(found_key);
    // Only the first '=' splits, so a value may itself hold '='; the value is cut to 127
    // characters to fit a field with its terminator.
    value.assign(erase_front_garbage(line.substr(equals + 1)).substr(0, kFieldSize - 1));
    return true;
}

// Returns -1 for an unknown key, which readers skip and the rewriter copies unchanged.
int find_setting_item(std::string_view key) {
    for (std::size_t i = 0; i < setting_item_tokens.size(); ++i) {
        if (setting_item_tokens[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void parse_settings_text(std::string_view text, daemon_config& setting) {
    // Fresh marks for each call, so every key starts open.
    item_marks applied;
    for_each_line(text, [&](std::string_view line) { process_restore(line, applied, setting); });
}

std::string build_settings_text(const std::string* existing, const daemon_config& setting) {
    std::string text;
    item_marks written;
    if (existing != nullptr) {
        // Room for the existing text plus the notes that may be appended.
        text.reserve(existing->size() + 1024);
        for_each_line(*existing,
                      [&](std::string_view line) { process_store(line, written, setting, text); });
    } else {
        text += kFileHeader;
    }
    // Each key the text lacks is appended in item order, so enable-alarm always precedes the key
    // that narrows it. A fresh file gets all seven after the header.
    for (int item = 0; item < kSettingItemCount; ++item) {
        if (!written.test(static_cast<std::size_t>(item))) {
            text += setting_item_notations[static_cast<std::size_t>(item)];
            text += '\n';
            append_setting(text, item, setting);
        }
    }
    return text;
}

}  // namespace valmond
