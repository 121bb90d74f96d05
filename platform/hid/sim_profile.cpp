/*
 * Turns a JSON sim profile into a SimProfile. load_sim_profile caps the file at 1 MiB, reads it
 * and hands the text to parse_sim_profile. That function parses without exceptions, then runs a
 * fixed list of steps over the document and one shared profile. Each step fills its part or
 * returns a reason, and the first reason ends the parse and discards the partly filled profile.
 * The descriptor step creates zeroed report buffers, the reports step overwrites them with given
 * bytes, and the values step encodes logical values into them.
 */
#include "platform/hid/sim_profile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "platform/hid/descriptor_parser.h"
#include "platform/hid/hex_bytes.h"
#include "platform/hid/string_descriptor.h"
#include "platform/hid/usage_path.h"

namespace valmon::hid {
namespace {

using Json = nlohmann::json;
using Failure = Result<SimProfile>;

// 1 << 20 = 1,048,576 bytes, the 1 MiB named in the error.
constexpr std::uintmax_t kMaxProfileBytes = 1 << 20;

// The whole key must be decimal digits worth 0..255. "256" and "12a" are refused, and a minus sign
// is refused for an unsigned parse. Leading zeros are accepted, so "7" and "007" give the same
// number.
std::optional<std::uint8_t> decimal_key(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// The JSON library keeps unsigned and signed integers apart, so both are range-checked. Floats,
// strings and negative numbers give nullopt. Example: 70000 against a maximum of 0xFFFF is
// refused.
std::optional<std::uint32_t> number_in(const Json& value, std::uint32_t maximum) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= maximum ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n))
                            : std::nullopt;
    }
    const auto n = value.get<std::int64_t>();
    return n >= 0 && static_cast<std::uint64_t>(n) <= maximum
               ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n))
               : std::nullopt;
}

// Each step fills part of the profile, or gives the reason it cannot.
using Step = std::optional<std::string>;

// An empty hex string is refused. The elements are parsed before anything is stored, and the
// reports are sized from them, which the reports and values steps rely on.
Step read_descriptor(const Json& doc, SimProfile& profile) {
    const auto it = doc.find("descriptor");
    if (it == doc.end() || !it->is_string()) {
        return "\"descriptor\" must be a hex string";
    }
    auto bytes = parse_hex_bytes(it->get<std::string>());
    if (!bytes || bytes->empty()) {
        return "\"descriptor\" is not hex bytes";
    }
    auto elements = parse_report_descriptor(*bytes);
    if (!elements) {
        return "\"descriptor\" refused: " + elements.error();
    }
    profile.descriptor = std::move(*bytes);
    profile.elements = std::move(elements).value();
    profile.reports = blank_reports(profile.elements);
    return std::nullopt;
}

// Each field names its JSON key, its range and a pointer to the DeviceProperties member it fills.
// An absent optional field keeps the member's default.
Step read_properties(const Json& doc, SimProfile& profile) {
    struct Field {
        const char* key;
        std::uint32_t maximum;
        bool required;
        std::uint32_t DeviceProperties::*member;
    };
    static constexpr Field kFields[] = {
        {"vendor_id", 0xFFFF, true, &DeviceProperties::vendor_id},
        {"product_id", 0xFFFF, true, &DeviceProperties::product_id},
        {"version_number", 0xFFFF, false, &DeviceProperties::version_number},
        {"location_id", 0xFFFFFFFF, false, &DeviceProperties::location_id},
    };
    for (const Field& f : kFields) {
        const auto it = doc.find(f.key);
        if (it == doc.end() && !f.required) {
            continue;
        }
        // Only a required field can be absent here, and it gets the same message as a value out of
        // range.
        const auto n = it == doc.end() ? std::nullopt : number_in(*it, f.maximum);
        if (!n) {
            return "\"" + std::string(f.key) + "\" must be a number from 0 to " +
                   std::to_string(f.maximum);
        }
        profile.properties.*f.member = *n;
    }
    return std::nullopt;
}

// Index 0, which decimal_key allows, is refused. The text is checked by encoding it, but the UTF-8
// text is what gets stored; a later key with the same number overwrites an earlier one.
Step read_strings(const Json& doc, SimProfile& profile) {
    const auto it = doc.find("strings");
    if (it == doc.end()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        return "\"strings\" must be an object";
    }
    for (const auto& [key, text] : it->items()) {
        const auto index = decimal_key(key);
        if (!index || *index == 0) {
            return "string index \"" + key + "\" must be a number from 1 to 255";
        }
        if (!text.is_string() || !encode_string_descriptor(text.get<std::string>())) {
            return "string " + key + " must be UTF-8 text of at most 126 UTF-16 units";
        }
        profile.strings[*index] = text.get<std::string>();
    }
    return std::nullopt;
}

Step read_reports_of(const Json& table, const std::string& name, ReportType type,
                     SimProfile& profile) {
    if (!table.is_object()) {
        return "\"reports\"." + name + " must be an object";
    }
    for (const auto& [key, hex] : table.items()) {
        const std::string where = name + " report " + key;
        const auto id = decimal_key(key);
        if (!id) {
            return name + " report id \"" + key + "\" must be a number from 0 to 255";
        }
        // Only reports that blank_reports created, and so the descriptor declares, can be given
        // bytes.
        const auto slot = profile.reports.find({type, *id});
        if (slot == profile.reports.end()) {
            return where + " is not in the descriptor";
        }
        const auto bytes = hex.is_string() ? parse_hex_bytes(hex.get<std::string>()) : std::nullopt;
        if (!bytes) {
            return where + " must be hex bytes";
        }
        // The length must match exactly. Example: if the descriptor makes report 3 four bytes
        // long, the hex must be four bytes starting with 03.
        if (bytes->size() != slot->second.size()) {
            return where + " has " + std::to_string(bytes->size()) + " bytes, the descriptor " +
                   std::to_string(slot->second.size()) + " (the id byte included)";
        }
        // The slot is never empty, since each declared report has at least its id byte, so after
        // the length check index 0 exists.
        if ((*bytes)[0] != *id) {
            return where + " must start with its id byte";
        }
        slot->second = *bytes;
    }
    return std::nullopt;
}

Step read_reports(const Json& doc, SimProfile& profile) {
    const auto it = doc.find("reports");
    if (it == doc.end()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        return "\"reports\" must be an object";
    }
    // Only feature and input reports can be given bytes; any other name, output included, is
    // refused.
    for (const auto& [name, table] : it->items()) {
        Step step;
        if (name == "feature") {
            step = read_reports_of(table, name, ReportType::feature, profile);
        } else if (name == "input") {
            step = read_reports_of(table, name, ReportType::input, profile);
        } else {
            step = "\"reports\" takes \"feature\" and \"input\", not \"" + name + "\"";
        }
        if (step) {
            return step;
        }
    }
    return std::nullopt;
}

Step read_values(const Json& doc, SimProfile& profile) {
    const auto it = doc.find("values");
    if (it == doc.end()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        return "\"values\" must be an object";
    }
    for (const auto& [text, value] : it->items()) {
        const auto path = parse_usage_path(text);
        if (!path) {
            return "value \"" + text + "\": " + path.error();
        }
        if (!value.is_number_integer()) {
            return "value \"" + text + "\" must be an integer";
        }
        // An unsigned JSON integer above INT64_MAX cannot become int64, so it is reported as out
        // of range. Negative values pass through.
        const auto n = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                           ? std::nullopt
                           : std::optional<std::int64_t>(value.get<std::int64_t>());
        const auto set = n ? set_field_values(profile.elements, profile.reports, path.value(), *n)
                           : Result<std::size_t>::failure("value out of range");
        if (!set) {
            return "value \"" + text + "\": " + set.error();
        }
    }
    return std::nullopt;
}

// Runs first, so a misspelled key is reported as unknown rather than as a required key that is
// missing.
Step check_keys(const Json& doc, SimProfile&) {
    static const std::set<std::string> kKeys = {"descriptor",     "vendor_id",   "product_id",
                                                "version_number", "location_id", "strings",
                                                "reports",        "values"};
    for (const auto& [key, value] : doc.items()) {
        if (!kKeys.contains(key)) {
            return "unknown key \"" + key + "\"";
        }
    }
    return std::nullopt;
}

}  // namespace

Result<SimProfile> parse_sim_profile(std::string_view json) {
    // With exceptions disabled, malformed JSON comes back as a discarded value instead of
    // throwing.
    const Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded()) {
        return Failure::failure("not valid JSON");
    }
    if (!doc.is_object()) {
        return Failure::failure("the profile must be a JSON object");
    }
    SimProfile profile;
    // In this order: the reports need the descriptor, the values the reports.
    for (const auto step :
         {check_keys, read_descriptor, read_properties, read_strings, read_reports, read_values}) {
        if (const Step failed = step(doc, profile)) {
            return Failure::failure(*failed);
        }
    }
    return Failure::success(std::move(profile));
}

Result<SimProfile> load_sim_profile(const std::filesystem::path& path) {
    std::error_code ec;
    // The size is checked before reading, so an oversized file is never read. A missing path gives
    // the filesystem's error message.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return Failure::failure(path.string() + ": " + ec.message());
    }
    if (size > kMaxProfileBytes) {
        return Failure::failure(path.string() + ": larger than 1 MiB");
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened leaves the stream failed without eof, and that is reported
    // here.
    if (!in && !in.eof()) {
        return Failure::failure(path.string() + ": cannot be read");
    }
    // Parse errors are prefixed with the path.
    auto profile = parse_sim_profile(text);
    if (!profile) {
        return Failure::failure(path.string() + ": " + profile.error());
    }
    return profile;
}

}  // namespace valmon::hid
