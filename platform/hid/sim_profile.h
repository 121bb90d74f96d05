#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/element.h"
#include "platform/hid/result.h"
#include "platform/hid/sim_reports.h"

namespace valmon::hid {

// A simulated UPS as a profile describes it, checked against its own descriptor.
struct SimProfile {
    std::vector<std::uint8_t> descriptor;
    std::vector<Element> elements;
    DeviceProperties properties;
    std::map<std::uint8_t, std::string> strings;  // by string index, 1..255
    // Every report the descriptor declares, the profile's bytes and values applied.
    SimReports reports;
};

// The profile's JSON:
//   "descriptor": the report descriptor as hex (whitespace ignored);
//   "vendor_id", "product_id" (0..65535); optional "version_number" (0..65535), "location_id";
//   "strings": {index: text}, index 1..255;
//   "reports": {"feature"/"input": {report id: hex bytes, the id byte first}}, each as long as
//     the descriptor makes that report;
//   "values": {usage path: logical value}, set in every input and feature field at that path
//     after the reports.
// Report ids and string indexes are decimal-string keys. Anything else is refused with the
// reason.
Result<SimProfile> parse_sim_profile(std::string_view json);
Result<SimProfile> load_sim_profile(const std::filesystem::path& path);

}  // namespace valmon::hid
