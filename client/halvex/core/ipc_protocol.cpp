/*
 * Parses the daemon's replies: a message name on its own line, followed by key=value lines.
 * parseDaemonResponse walks the lines, looks each name up in kMessages and hands every following
 * line that holds an "=" to that message's member parser. The parser splits the line and finds its
 * key in constant tables of member pointers. Values land in the status, property, config, version
 * and energy records that the ipcProtocol object keeps between calls, so a reply updates only the
 * fields it names and the rest keep their earlier values. Status and property fields also set
 * availability bits; config fields set none.
 */
#include "client/halvex/core/ipc_protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/field_id.h"
#include "common/ups_record.h"

namespace valmon::halvex {
namespace {

using enum valmon::field_id;

// Sizes of the protocol's line buffers, terminator included.
constexpr std::size_t kKeyCapacity = 64;
// A key fits in 63 bytes and a value in 63; energy lines take keys of up to 15 bytes and values of
// up to 511.
constexpr std::size_t kValueCapacity = 64;
constexpr std::size_t kEnergyKeyCapacity = 16;
constexpr std::size_t kEnergyValueCapacity = 512;

// ---- Conversions. Byte tests by hand: <cctype> is undefined for negative chars.

bool is_space(char c) {
    // Space plus tab, line feed, vertical tab, form feed and carriage return: the set isspace
    // gives in the C locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    // ranges::equal also compares lengths, so "YES" matches "yes" but "yes " does not; only ASCII
    // letters fold.
    return std::ranges::equal(text, word,
                              [](char a, char b) { return to_lower(a) == to_lower(b); });
}

template <typename Int>
struct leading_number {
    Int value{0};
    std::size_t end{0};  // offset just past the last digit
};

// A decimal integer from the start of the text: leading white space and a sign allowed,
// whatever follows the digits ignored. A number beyond the type's range is clamped to the
// nearest end of it, as strtol does: the daemon never sends one, and clamping keeps its sign
// without any overflowing arithmetic.
template <typename Int>
std::optional<leading_number<Int>> read_leading_number(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    // The sign is noted before it is skipped; a text with a sign but no digit after it, such as
    // "-" or "+x", gives nothing below.
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    if (at == text.size() || !is_digit(text[at])) {
        return std::nullopt;
    }
    constexpr Int kMax = std::numeric_limits<Int>::max();
    constexpr Int kMin = std::numeric_limits<Int>::min();
    Int value = 0;
    bool clamped = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        if (clamped) {
            continue;  // still reading on, so that `end` is past every digit
        }
        const Int digit = static_cast<Int>(text[at] - '0');
        // Negative numbers accumulate downward so that the type's minimum itself can be reached.
        // The bounds divide with truncation toward zero. For int32, "2147483647" passes at value
        // 214748364 with digit 7, since (kMax - 7) / 10 is 214748364. "2147483648" fails against
        // 214748363 and clamps, and "-2147483649" clamps to kMin the same way.
        if (negative && value < (kMin + digit) / 10) {
            value = kMin;
            clamped = true;
        } else if (!negative && value > (kMax - digit) / 10) {
            value = kMax;
            clamped = true;
        } else {
            value = negative ? static_cast<Int>(value * 10 - digit)
                             : static_cast<Int>(value * 10 + digit);
        }
    }
    return leading_number<Int>{value, at};
}

// "int" gives -1 and "int0"/"long0" give 0 when no number is there.
template <typename Int>
Int to_number(std::string_view text, Int fallback) {
    const auto number = read_leading_number<Int>(text);
    return number ? number->value : fallback;
}

bool yes_flag(std::string_view value) {
    return equals_ignoring_case(value, "yes");
}

// Settings flags are case-sensitive, unlike every other word of the protocol.
bool on_flag(std::string_view value) {
    return value == "on";
}

struct key_value {
    std::string key;
    std::string value;
};

std::optional<key_value> split_line(std::string_view line, std::size_t key_capacity,
                                    std::size_t value_capacity) {
    key_value split;
    // A line whose key or value is too long for the buffers is dropped whole, not cut.
    if (!parseKeyAndValue(line, split.key, key_capacity, split.value, value_capacity)) {
        return std::nullopt;
    }
    return split;
}

template <typename Row, std::size_t N>
const Row* find_row(const std::array<Row, N>& rows, std::string_view key) {
    // Matches the whole key exactly and returns the first such row, or null when no row has it.
    const auto row = std::ranges::find(rows, key, &Row::key);
    return row == rows.end() ? nullptr : &*row;
}

// ---- Key tables.

template <typename Record, typename Field>
struct field_row {
    std::string_view key;
    // The parsers write through this member pointer, so one branch serves every row of a table.
    Field Record::*field;
    int id;  // availability bit; -1 for settings, which have none
};

template <typename Record>
struct int_row {
    std::string_view key;
    std::int32_t Record::*field;
    int id;
    std::int32_t fallback;  // when no number is there
};

// Every status integer falls back to -1 when its value holds no number, and is still marked
// available.
constexpr std::array<int_row<ups_status>, 8> kStatusInts{{
    {"utility_volt", &ups_status::util_volt, FIELD_UTIL_VOLT, -1},
    {"utility_freq", &ups_status::util_freq, FIELD_UTIL_FREQ, -1},
    {"output_volt", &ups_status::output_volt, FIELD_OUTPUT_VOLT, -1},
    {"output_freq", &ups_status::output_freq, FIELD_OUTPUT_FREQ, -1},
    {"load", &ups_status::percent_load, FIELD_PERCENT_LOAD, -1},
    {"battery_capacity", &ups_status::batt_capacity, FIELD_BATT_CAPACITY, -1},
    {"battery_remainingtime", &ups_status::remain_runtime, FIELD_REMAIN_RUNTIME, -1},
    {"power_condition", &ups_status::pwr_condition, FIELD_PWR_CONDITION, -1},
}};

constexpr std::array<field_row<ups_status, bool>, 6> kStatusFlags{{
    {"communication_lost", &ups_status::comm_lost, FIELD_COMM_LOST},
    {"ac_present", &ups_status::util_present, FIELD_UTIL_PRESENT},
    {"battery_charging", &ups_status::batt_charging, FIELD_BATT_CHARGING},
    {"battery_discharging", &ups_status::batt_discharging, FIELD_BATT_DISCHARGING},
    {"boost", &ups_status::boost, FIELD_BOOST},
    {"buck", &ups_status::buck, FIELD_BUCK},
}};

// Only power_event_during falls back to 0 here; the others take -1.
constexpr std::array<int_row<ups_property>, 8> kPropertyInts{{
    {"battery_volt", &ups_property::batt_volt, FIELD_BATT_VOLT, -1},
    {"output_rating_watt", &ups_property::output_ratting_watt, FIELD_OUTPUT_RATTING_WATT, -1},
    {"apparent_power", &ups_property::apparent_power, FIELD_APPARENT_POWER, -1},
    {"input_rating_volt", &ups_property::input_ratting_volt, FIELD_INPUT_RATTING_VOLT, -1},
    {"diagnostic_result", &ups_property::last_diagnostic_result, FIELD_LAST_DIAGNOSTIC_RESULT, -1},
    {"power_event_result", &ups_property::last_power_event, FIELD_LAST_POWER_EVENT, -1},
    {"power_event_during", &ups_property::last_power_event_during, FIELD_LAST_POWER_EVENT_DURING,
     0},
    {"voltage_sensitivity", &ups_property::volt_sensitivity, FIELD_VOLT_SENSITIVITY, -1},
}};

constexpr std::array<field_row<ups_property, std::int64_t>, 2> kPropertyDates{{
    {"diagnostic_date", &ups_property::last_diagnostic_date, FIELD_LAST_DIAGNOSTIC_DATE},
    {"power_event_date", &ups_property::last_power_event_date, FIELD_LAST_POWER_EVENT_DATE},
}};

// auto_restart and force_reboot appear again in kConfigFlags: a STATUS line with them sets these
// property fields, while a CONFIG line sets the config fields.
constexpr std::array<field_row<ups_property, bool>, 3> kPropertyFlags{{
    {"auto_restart", &ups_property::auto_restart, FIELD_AUTO_RESTART},
    {"force_reboot", &ups_property::force_reboot, FIELD_FORCE_REBOOT},
    {"off_delay_supported", &ups_property::off_delay_supported, FIELD_OFF_DELAY_SUPPORTED},
}};

constexpr std::array<field_row<ups_property, ups_text>, 2> kPropertyTexts{{
    {"model_name", &ups_property::model_name, FIELD_MODEL_NAME},
    {"firmware_num", &ups_property::firmware_num, FIELD_FIRMWARE_NUM},
}};

// Config rows carry no availability bit; parseDaemonConfig never sets one.
constexpr std::array<field_row<daemon_config, bool>, 10> kConfigFlags{{
    {"auto_off_in_shutdown", &daemon_config::auto_off_in_shutdown, -1},
    {"mute_in_shutdown", &daemon_config::mute_in_shutdown, -1},
    {"auto_restart", &daemon_config::auto_restart, -1},
    {"force_reboot", &daemon_config::force_reboot, -1},
    {"auto_startup_os", &daemon_config::auto_startup_os, -1},
    {"hibernate_in_sleep", &daemon_config::hibernate_in_sleep, -1},
    {"show_sd_os_option", &daemon_config::show_shutdown_os_option, -1},
    {"low_batt_sd_os", &daemon_config::low_battery_shutdown_os, -1},
    {"power_outage_sd_os", &daemon_config::power_outage_shutdown_os, -1},
    {"low_runtime_sd_os", &daemon_config::low_runtime_shutdown_os, -1},
}};

// The thresholds and the off delay fall back to 0 when no number is there.
constexpr std::array<int_row<daemon_config>, 4> kConfigInts{{
    {"off_delay_in_shutdown", &daemon_config::off_delay_in_shutdown, -1, 0},
    {"low_batt_sd_os_thr", &daemon_config::low_battery_shutdown_os_threshold, -1, 0},
    {"power_outage_sd_os_thr", &daemon_config::power_outage_shutdown_os_threshold, -1, 0},
    {"low_runtime_sd_os_thr", &daemon_config::low_runtime_shutdown_os_threshold, -1, 0},
}};

struct alarm_row {
    std::string_view key;
    std::int32_t alarm;
};

// Matched without regard to case; a word outside this table sets the alarm to -1.
constexpr std::array<alarm_row, 4> kAlarmModes{{
    {"off", ALARM_OFF},
    {"on", ALARM_ON},
    {"mute", ALARM_MUTE},
    {"on_sometime", ALARM_ON_SOMETIME},
}};

struct compatible_row {
    std::string_view key;
    std::uint32_t compatible;
};

// Also matched without regard to case; an unknown word counts as VERSION_COMPATIBLE_UNKNOWN.
constexpr std::array<compatible_row, 3> kCompatibleWords{{
    {"yes", VERSION_COMPATIBLE_YES},
    {"no", VERSION_COMPATIBLE_NO},
    {"unknown", VERSION_COMPATIBLE_UNKNOWN},
}};

// An energy key: the period its list stands for (none for "date"), and where its scalar goes
// (none for "week").
struct energy_row {
    std::string_view key;
    // Set as the energy item only when the value is a comma list.
    std::optional<energy_item> list_item;
    // The string field for a single value, with its has_ flag beside it. Both are null for "week",
    // whose single value is dropped.
    std::string energy_data::*scalar;
    bool energy_data::*has_scalar;
};

// "date" has no period of its own: a list under it still fills the array but leaves the item as it
// was.
constexpr std::array<energy_row, 5> kEnergyKeys{{
    {"date", std::nullopt, &energy_data::update, &energy_data::has_update},
    {"day", ENERGY_ITEM_DAY, &energy_data::day, &energy_data::has_day},
    {"week", ENERGY_ITEM_WEEK, nullptr, nullptr},
    {"month", ENERGY_ITEM_MONTH, &energy_data::month, &energy_data::has_month},
    {"year", ENERGY_ITEM_YEAR, &energy_data::year, &energy_data::has_year},
}};

// Message names in the order the protocol's reader tries them; SETUP has no body parser.
struct message_row {
    std::string_view key;
    response_kind kind;
    // The member parser runs once per body line; a null parser makes the reader scan for error_id
    // instead.
    void (ipcProtocol::*parse_line)(std::string_view line);
};

// Names are matched against whole lines, so STATUS_PUSH never matches STATUS.
constexpr std::array<message_row, 8> kMessages{{
    {"STATUS", RESPONSE_STATUS, &ipcProtocol::parseDaemonStatus},
    {"CONFIG", RESPONSE_CONFIG, &ipcProtocol::parseDaemonConfig},
    {"STATUS_PUSH", RESPONSE_STATUS_PUSH, &ipcProtocol::parseDaemonStatus},
    {"CONFIG_PUSH", RESPONSE_CONFIG_PUSH, &ipcProtocol::parseDaemonConfig},
    {"SETUP", RESPONSE_SETUP, nullptr},
    {"VERSION", RESPONSE_VERSION, &ipcProtocol::parseDaemonVersion},
    {"ENERGY", RESPONSE_ENERGY, &ipcProtocol::parseEnergyData},
    {"ENERGY_PUSH", RESPONSE_ENERGY_PUSH, &ipcProtocol::parseEnergyData},
}};

// ---- Record set-up.

// The daemon's power-on defaults are not what the application assumes before the first reply:
// it starts from all zeros (alarm 0 is no mode, so no mute item shows before CONFIG).
ups_property zeroed_property() {
    ups_property property{};
    property.buzzer_state = false;
    property.last_diagnostic_result = 0;
    property.auto_restart = false;
    property.force_reboot = false;
    property.off_delay_supported = false;
    return property;
}

daemon_config zeroed_config() {
    daemon_config config{};
    config.alarm = 0;
    config.auto_off_in_shutdown = false;
    config.off_delay_in_shutdown = 0;
    config.auto_restart = false;
    config.force_reboot = false;
    config.auto_startup_os = false;
    config.show_shutdown_os_option = false;
    config.low_battery_shutdown_os_threshold = 0;
    config.power_outage_shutdown_os_threshold = 0;
    config.low_runtime_shutdown_os_threshold = 0;
    return config;
}

void copy_text(ups_text& target, std::string_view value) {
    // Filling with zeros first leaves every byte after the copy as a terminator, so a shorter name
    // does not keep the tail of a longer earlier one.
    target.fill('\0');
    // The split keeps values below the capacity; the last byte stays a terminator all the same.
    const std::size_t count = std::min(value.size(), target.size() - 1);
    std::copy_n(value.begin(), count, target.begin());
}

// ---- Lines of a text: cut at "\n", empty ones skipped.
class line_reader {
public:
    // Advancing once here makes current() hold the first non-empty line, or makes done() true for
    // a text with none.
    explicit line_reader(std::string_view text) : m_rest{text} { advance(); }

    bool done() const { return m_done; }
    std::string_view current() const { return m_current; }

    void advance() {
        m_done = true;
        // Loops past empty lines, so "A\n\nB" yields A and then B. A carriage return stays in its
        // line, so "STATUS\r" matches no message name.
        while (!m_rest.empty() && m_done) {
            const std::size_t end = m_rest.find('\n');
            m_current = m_rest.substr(0, end);
            // A last line with no newline takes the whole rest, which then ends the walk.
            m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
            m_done = m_current.empty();
        }
    }

private:
    std::string_view m_rest;
    std::string_view m_current;
    bool m_done{true};
};

bool holds_equals(std::string_view line) {
    // A body line must contain "="; the first line without one ends the body, and the reader tries
    // that line as the next message name.
    return line.find('=') != std::string_view::npos;
}

}  // namespace

bool parseKeyAndValue(std::string_view line, std::string& key, std::size_t key_capacity,
                      std::string& value, std::size_t value_capacity) {
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
    const std::size_t equals = line.find('=');
    const std::string_view key_part = line.substr(0, equals);
    // Capacities count a terminator, so a key of exactly key_capacity bytes is refused.
    if (key_part.size() >= key_capacity) {
        return false;
    }
    // A line without "=" sets the key and leaves the value as it was; split_line passes a fresh
    // empty string.
    if (equals == std::string_view::npos) {
        key.assign(key_part);
        return true;
    }
    const std::string_view value_part = line.substr(equals + 1);
    if (value_part.size() >= value_capacity) {
        return false;
    }
    // Nothing is assigned until both parts fit, so a refused line changes neither output.
    key.assign(key_part);
    value.assign(value_part);
    return true;
}

ipcProtocol::ipcProtocol() : m_ups_property{zeroed_property()}, m_daemon_config{zeroed_config()} {
    // Communication counts as lost until a STATUS line says otherwise.
    m_ups_status.comm_lost = true;
}

void ipcProtocol::parseDaemonStatus(std::string_view line) {
    // Property keys are understood in STATUS messages too.
    parseDaemonProperty(line);

    // The line is split a second time here. Status and property keys differ, so only one of the
    // two parsers acts on any key.
    const auto split = split_line(line, kKeyCapacity, kValueCapacity);
    if (!split) {
        return;
    }
    const std::string& key = split->key;
    const std::string& value = split->value;
    if (key == "state") {
        // No number gives -1, which the cast turns into 4294967295.
        m_ups_status.state = static_cast<std::uint32_t>(to_number<std::int32_t>(value, -1));
        // The bit is set even when the fallback was stored, so it marks that the key was sent, not
        // that it converted.
        set_status_avail(m_ups_status, FIELD_STATE);
    } else if (const auto* row = find_row(kStatusInts, key)) {
        m_ups_status.*row->field = to_number<std::int32_t>(value, row->fallback);
        set_status_avail(m_ups_status, row->id);
    } else if (const auto* flag = find_row(kStatusFlags, key)) {
        m_ups_status.*flag->field = yes_flag(value);
        set_status_avail(m_ups_status, flag->id);
    }
}

void ipcProtocol::parseDaemonProperty(std::string_view line) {
    const auto split = split_line(line, kKeyCapacity, kValueCapacity);
    if (!split) {
        return;
    }
    const std::string& key = split->key;
    const std::string& value = split->value;
    int id = -1;
    if (key == "alarm_state") {
        const std::int32_t state = to_number<std::int32_t>(value, -1);
        // Alarm state 3 means muting with the buzzer on, 2 means the buzzer on without muting, and
        // anything else turns both off. The muting flag lives in the status record.
        m_ups_status.alarm_muting = state == 3;
        m_ups_property.buzzer_state = state == 3 || state == 2;
        id = FIELD_BUZZER_STATE;
    } else if (const auto* number = find_row(kPropertyInts, key)) {
        m_ups_property.*number->field = to_number<std::int32_t>(value, number->fallback);
        id = number->id;
    } else if (const auto* date = find_row(kPropertyDates, key)) {
        m_ups_property.*date->field = to_number<std::int64_t>(value, 0);
        id = date->id;
    } else if (const auto* flag = find_row(kPropertyFlags, key)) {
        m_ups_property.*flag->field = yes_flag(value);
        id = flag->id;
    } else if (const auto* text = find_row(kPropertyTexts, key)) {
        copy_text(m_ups_property.*text->field, value);
        id = text->id;
    }
    set_property_avail(m_ups_property, id);  // -1, no key of the table, sets nothing
}

void ipcProtocol::parseDaemonConfig(std::string_view line) {
    const auto split = split_line(line, kKeyCapacity, kValueCapacity);
    if (!split) {
        return;
    }
    const std::string& key = split->key;
    const std::string& value = split->value;
    // A key outside these tables is ignored.
    if (key == "alarm") {
        const auto mode = std::ranges::find_if(kAlarmModes, [&](const alarm_row& row) {
            return equals_ignoring_case(value, row.key);
        });
        m_daemon_config.alarm = mode == kAlarmModes.end() ? -1 : mode->alarm;
    } else if (const auto* flag = find_row(kConfigFlags, key)) {
        // Only the exact word "on" is true: "yes", "ON" or an empty value give false.
        m_daemon_config.*flag->field = on_flag(value);
    } else if (const auto* number = find_row(kConfigInts, key)) {
        m_daemon_config.*number->field = to_number<std::int32_t>(value, number->fallback);
    }
}

void ipcProtocol::parseDaemonVersion(std::string_view line) {
    const auto split = split_line(line, kKeyCapacity, kValueCapacity);
    if (!split) {
        return;
    }
    const std::string& key = split->key;
    const std::string& value = split->value;
    if (key == "daemon_version") {
        // "major.minor": a third number is ignored, and what does not convert stays as it was.
        const auto major = read_leading_number<std::int32_t>(value);
        if (!major) {
            return;
        }
        // The major number is stored before the minor is looked at, so "3" sets major 3 and leaves
        // the old minor.
        m_version_info.major = static_cast<std::uint32_t>(major->value);
        // end counts clamped digits too, so the rest starts right after the whole major number.
        const std::string_view rest = std::string_view{value}.substr(major->end);
        if (rest.empty() || rest.front() != '.') {
            return;
        }
        // read_leading_number skips white space, so "2. 5" still gives minor 5.
        if (const auto minor = read_leading_number<std::int32_t>(rest.substr(1))) {
            m_version_info.minor = static_cast<std::uint32_t>(minor->value);
        }
    } else if (key == "compatible") {
        const auto word = std::ranges::find_if(kCompatibleWords, [&](const compatible_row& row) {
            return equals_ignoring_case(value, row.key);
        });
        m_version_info.compatible =
            word == kCompatibleWords.end() ? VERSION_COMPATIBLE_UNKNOWN : word->compatible;
    }
}

void ipcProtocol::parseEnergyData(std::string_view line) {
    const auto split = split_line(line, kEnergyKeyCapacity, kEnergyValueCapacity);
    // Every energy line replaces the list, also one that is ignored below.
    m_energy_data.array.clear();
    if (!split) {
        return;
    }
    const std::string& key = split->key;
    const std::string& value = split->value;
    // min_date is the only key that sets the item from a single value.
    if (key == "min_date") {
        m_energy_data.item = ENERGY_ITEM_MIN_DATE;
        m_energy_data.min_date = value;
        m_energy_data.has_min_date = true;
        return;
    }
    const energy_row* row = find_row(kEnergyKeys, key);
    if (row == nullptr) {
        return;
    }
    // Only a comma makes a list. "day=1,2,3" gives three items and item DAY, and "day=1,,2" gives
    // an empty middle item. "day=5", with no comma, is the day's single value, not a one-item
    // list.
    if (value.find(',') != std::string::npos) {
        // The value's limit of 511 bytes bounds the list to 512 items.
        std::string_view rest = value;
        for (std::size_t comma = rest.find(','); comma != std::string_view::npos;
             comma = rest.find(',')) {
            m_energy_data.array.emplace_back(rest.substr(0, comma));
            rest.remove_prefix(comma + 1);
        }
        m_energy_data.array.emplace_back(rest);
        if (row->list_item) {
            m_energy_data.item = *row->list_item;
        }
    } else if (row->scalar != nullptr) {
        m_energy_data.*row->scalar = value;
        m_energy_data.*row->has_scalar = true;
    }
}

std::vector<std::string_view> split_messages(std::string_view text) {
    // Offsets, not views, are gathered first, since each message runs up to where the next name
    // line starts.
    std::vector<std::size_t> starts;
    for (line_reader lines{text}; !lines.done(); lines.advance()) {
        if (find_row(kMessages, lines.current()) != nullptr) {
            // current() points into text, so the pointer difference is the line's offset.
            starts.push_back(static_cast<std::size_t>(lines.current().data() - text.data()));
        }
    }
    std::vector<std::string_view> messages;
    messages.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A message takes in everything up to the next name, including its trailing newline and
        // any lines that are neither a name nor key=value. Text before the first name belongs to
        // no message.
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        messages.push_back(text.substr(starts[i], end - starts[i]));
    }
    return messages;
}

int ipcProtocol::parseDaemonResponse(std::string_view text, response_kind& kind) {
    // Returns 1 unless a SETUP message carries error_id; the number of the last such line then
    // becomes the result, across all messages.
    int result = 1;
    // kind ends as the last message's kind, or RESPONSE_NONE when the text holds no message name.
    kind = RESPONSE_NONE;
    line_reader lines{text};
    while (!lines.done()) {
        const auto* message = find_row(kMessages, lines.current());
        lines.advance();
        if (message == nullptr) {
            // Not a message: in alone mode the daemon copy writes its USB diagnostics to the
            // same stream. Skipping the line keeps every message around it.
            continue;
        }
        // Each SETUP message starts from -1, so an error_id with no number after it gives -1.
        int setup_code = -1;
        for (; !lines.done() && holds_equals(lines.current()); lines.advance()) {
            const std::string_view line = lines.current();
            if (message->parse_line != nullptr) {
                (this->*message->parse_line)(line);
            } else if (line.find("error_id") != std::string_view::npos) {
                // holds_equals guarantees an "=", so the value starts just past it. A line with
                // error_id anywhere in it counts: "SETUP\nerror_id=0" returns 0.
                setup_code = to_number<int>(line.substr(line.find('=') + 1), setup_code);
                result = setup_code;
            }
        }
        // Set after the body, so a later message replaces an earlier one's kind.
        kind = message->kind;
    }
    return result;
}

}  // namespace valmon::halvex
