/*
 * Turns the UPS record's identity, ratings, last self-test and last power event into key=value
 * lines and back, and keeps those lines in the device cache file between runs.
 * build_dev_cache_text writes only fields that are marked available and worth keeping.
 * parse_dev_cache_text reads line by line: it matches keys by substring, cleans the values and
 * checks the range of numbers before it sets a field and marks it available. store_dev_location
 * and restore_dev_location wrap these with an atomic write and a size-limited read, in service
 * mode only. Restore always ends by binding the record to the first driver.
 */
#include "daemon/src/dev/dev_cache.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "daemon/src/dev/device.h"
#include "daemon/src/run_mode.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond {
namespace {

using valmon::ups_property;
using valmon::ups_text;

// The cache is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxCacheSize = 64 * 1024;
// Each line is cut to this many bytes before parsing, so an over-long line is truncated rather
// than skipped.
constexpr std::size_t kMaxLineLength = 127;
// One byte of each text field stays free for the terminating nul, which the fill in set_field_text
// guarantees.
constexpr std::size_t kMaxTextLength = std::tuple_size_v<ups_text> - 1;

enum class cache_key {
    dev_type,
    model_name,
    firmware_num,
    rating_volt,
    rating_power,
    rating_watt,
    diagnostic_result,
    diagnostic_date,
    power_event_result,
    power_event_date,
    power_event_during,
};

struct key_name {
    const char* name;
    cache_key key;
};

// Searched in this order; the first name found in a line's key decides.
constexpr std::array<key_name, 11> kKeys{{
    {"dev_type", cache_key::dev_type},
    {"model_name", cache_key::model_name},
    {"firmware_num", cache_key::firmware_num},
    {"rating_volt", cache_key::rating_volt},
    {"rating_power", cache_key::rating_power},
    {"rating_watt", cache_key::rating_watt},
    {"diagnostic_result", cache_key::diagnostic_result},
    {"diagnostic_date", cache_key::diagnostic_date},
    {"power_event_result", cache_key::power_event_result},
    {"power_event_date", cache_key::power_event_date},
    {"power_event_during", cache_key::power_event_during},
}};

// Only bytes 0x00–0x1F and DEL count; bytes above 0x7F pass, so multi-byte text is kept.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Control bytes become spaces: a text from the UPS or from a damaged file must never start a
// line of its own in the cache.
std::string printable(std::string_view text) {
    std::string out{text};
    std::replace_if(out.begin(), out.end(), is_control, ' ');
    return out;
}

std::string_view field_text(const ups_text& field) {
    // strnlen stops at the last usable byte, so a field with no nul still yields at most
    // kMaxTextLength bytes.
    return {field.data(), ::strnlen(field.data(), kMaxTextLength)};
}

void set_field_text(ups_text& field, std::string_view value) {
    // Clearing first means no tail of a longer earlier value is left behind the new one.
    field.fill('\0');
    value = value.substr(0, kMaxTextLength);
    std::copy(value.begin(), value.end(), field.begin());
}

template <typename Int>
bool parse_number(std::string_view value, Int& out) {
    // from_chars takes no leading '+', so a single one is dropped here. "+-5" keeps it and fails,
    // and so does a lone "+".
    if (value.size() > 1 && value.front() == '+' && value[1] != '-') {
        value.remove_prefix(1);
    }
    Int parsed{};
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // Only a parse that reads nothing is refused: "12abc" reads as 12. An out-of-range value fails
    // and leaves out unchanged.
    if (ec != std::errc{} || end == value.data()) {
        return false;
    }
    out = parsed;
    return true;
}

const key_name* find_key(std::string_view key) {
    for (const key_name& k : kKeys) {
        // This is a substring match on an untrimmed key, so " model_name " and "ups_model_name"
        // both select model_name.
        if (key.find(k.name) != std::string_view::npos) {
            return &k;
        }
    }
    return nullptr;
}

// A value above 0 is restored and made available; a negative one becomes 0.
template <typename Int>
void restore_positive(ups_property& property, int id, Int& field, Int value) {
    // For example, -4 and 0 both store 0 and are not marked available, while 90 stores 90 and is.
    field = std::max<Int>(value, 0);
    if (value > 0) {
        set_property_avail(property, id);
    }
}

void apply_text(ups_property& property, cache_key key, std::string_view value) {
    // Cut to the field first, then trimmed: the cut may leave spaces at the end.
    value = trim_sapce(value.substr(0, kMaxTextLength));
    if (key == cache_key::model_name) {
        set_field_text(property.model_name, value);
        set_property_avail(property, valmon::FIELD_MODEL_NAME);
    } else {
        set_field_text(property.firmware_num, value);
        set_property_avail(property, valmon::FIELD_FIRMWARE_NUM);
    }
}

void apply_int(ups_property& property, cache_key key, std::int32_t value) {
    switch (key) {
        case cache_key::rating_volt:
            property.input_ratting_volt = value;
            set_property_avail(property, valmon::FIELD_INPUT_RATTING_VOLT);
            break;
        case cache_key::rating_power:
            property.apparent_power = value;
            set_property_avail(property, valmon::FIELD_APPARENT_POWER);
            break;
        case cache_key::rating_watt:
            property.output_ratting_watt = value;
            set_property_avail(property, valmon::FIELD_OUTPUT_RATTING_WATT);
            break;
        case cache_key::diagnostic_result:
            // Outside 1..6 the result is set to 6 and left unavailable; 6 is one of the values
            // build_dev_cache_text never writes.
            if (value < 1 || value > 6) {
                property.last_diagnostic_result = 6;
                break;
            }
            // A test cannot still run after a restart; it was cut off.
            property.last_diagnostic_result = value == 5 ? 3 : value;
            set_property_avail(property, valmon::FIELD_LAST_DIAGNOSTIC_RESULT);
            break;
        case cache_key::power_event_result:
            // Outside 1..7 the event becomes 0, which build_dev_cache_text treats as no event, and
            // it is not marked available.
            if (value < 1 || value > 7) {
                property.last_power_event = 0;
                break;
            }
            property.last_power_event = value;
            set_property_avail(property, valmon::FIELD_LAST_POWER_EVENT);
            break;
        case cache_key::power_event_during:
            restore_positive(property, valmon::FIELD_LAST_POWER_EVENT_DURING,
                             property.last_power_event_during, value);
            break;
        default:
            break;
    }
}

void apply_date(ups_property& property, cache_key key, std::int64_t value) {
    if (key == cache_key::diagnostic_date) {
        restore_positive(property, valmon::FIELD_LAST_DIAGNOSTIC_DATE,
                         property.last_diagnostic_date, value);
    } else {
        restore_positive(property, valmon::FIELD_LAST_POWER_EVENT_DATE,
                         property.last_power_event_date, value);
    }
}

void apply_line(std::string_view line, ups_property& property) {
    // The cut comes before the search for "=", so an "=" past the limit is not found and the line
    // is skipped.
    line = line.substr(0, kMaxLineLength);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return;
    }
    const key_name* const key = find_key(line.substr(0, eq));
    if (key == nullptr) {
        return;
    }
    // Control bytes, including a trailing "\r", become spaces and are then trimmed. The cut to the
    // field length comes later, in apply_text.
    const std::string cleaned = printable(line.substr(eq + 1));
    const std::string_view value = trim_sapce(cleaned);
    switch (key->key) {
        case cache_key::dev_type:
            break;  // the driver is always the table's first
        case cache_key::model_name:
        case cache_key::firmware_num:
            apply_text(property, key->key, value);
            break;
        case cache_key::diagnostic_date:
        case cache_key::power_event_date:
            // Dates are read as 64-bit numbers and the rest as 32-bit. A value that does not parse
            // leaves the field and its availability unchanged.
            if (std::int64_t date = 0; parse_number(value, date)) {
                apply_date(property, key->key, date);
            }
            break;
        default:
            if (std::int32_t number = 0; parse_number(value, number)) {
                apply_int(property, key->key, number);
            }
            break;
    }
}

void append_line(std::string& text, std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\n");
}

void append_number(std::string& text, std::string_view key, std::int64_t value) {
    append_line(text, key, std::to_string(value));
}

bool avail(const ups_property& property, int id) {
    return is_property_avail(property, id);
}

}  // namespace

std::string_view trim_sapce(std::string_view text) {
    while (!text.empty() && is_white(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_white(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string build_dev_cache_text(const valmon::ups_record& ups) {
    const ups_property& p = ups.property;
    std::string text;
    // A record with no driver writes 0. Restore does not use this line: apply_line skips it and
    // restore_dev_location binds the first driver.
    append_number(text, "dev_type", ups.device != nullptr ? ups.device->dev_type : 0);
    if (avail(p, valmon::FIELD_MODEL_NAME)) {
        // printable stops a model name that holds a newline from starting a second line, which
        // would be read as its own key.
        append_line(text, "model_name", printable(field_text(p.model_name)));
    }
    if (avail(p, valmon::FIELD_FIRMWARE_NUM)) {
        append_line(text, "firmware_num", printable(field_text(p.firmware_num)));
    }
    if (avail(p, valmon::FIELD_INPUT_RATTING_VOLT)) {
        append_number(text, "rating_volt", p.input_ratting_volt);
    }
    if (avail(p, valmon::FIELD_APPARENT_POWER)) {
        append_number(text, "rating_power", p.apparent_power);
    }
    if (avail(p, valmon::FIELD_OUTPUT_RATTING_WATT)) {
        append_number(text, "rating_watt", p.output_ratting_watt);
    }
    // A test still running or none at all is not worth keeping.
    if (avail(p, valmon::FIELD_LAST_DIAGNOSTIC_RESULT) &&
        avail(p, valmon::FIELD_LAST_DIAGNOSTIC_DATE) && p.last_diagnostic_result != 5 &&
        p.last_diagnostic_result != 6 && p.last_diagnostic_date > 0) {
        append_number(text, "diagnostic_result", p.last_diagnostic_result);
        append_number(text, "diagnostic_date", p.last_diagnostic_date);
    }
    // The duration is written only together with the event's result and date.
    if (avail(p, valmon::FIELD_LAST_POWER_EVENT) && avail(p, valmon::FIELD_LAST_POWER_EVENT_DATE) &&
        p.last_power_event != 0 && p.last_power_event_date > 0) {
        append_number(text, "power_event_result", p.last_power_event);
        append_number(text, "power_event_date", p.last_power_event_date);
        if (avail(p, valmon::FIELD_LAST_POWER_EVENT_DURING) && p.last_power_event_during > 0) {
            append_number(text, "power_event_during", p.last_power_event_during);
        }
    }
    return text;
}

void parse_dev_cache_text(std::string_view text, ups_property& property) {
    while (!text.empty()) {
        // A last line with no newline is still applied. Empty lines have no "=" and are skipped.
        const std::size_t end = text.find('\n');
        apply_line(text.substr(0, end), property);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

bool store_dev_location(const valmon::ups_record& ups) {
    if (is_alone_mode()) {
        return false;
    }
    // The whole text goes through write_file_atomically with mode 0644.
    return valmon::fs::write_file_atomically(valmon::paths::device_cache(),
                                             build_dev_cache_text(ups), 0644);
}

void restore_dev_location(valmon::ups_record& ups) {
    if (!is_alone_mode()) {
        std::string text;
        // The read is limited to kMaxCacheSize; when read_file reports failure, the record keeps
        // what it had.
        if (valmon::fs::read_file(valmon::paths::device_cache(), text, kMaxCacheSize)) {
            parse_dev_cache_text(text, ups.property);
        }
    }
    // The cached dev_type is not consulted: in both modes the record is bound to driver 0.
    ups.device = dev_lookup(0);
}

}  // namespace valmond
