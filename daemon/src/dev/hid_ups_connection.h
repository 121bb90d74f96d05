#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/src/dev/hid_ups_context.h"
#include "platform/hid/device.h"
#include "platform/hid/device_matching.h"

// Finding the UPS among the HID devices, following its plugging, opening it.
namespace valmond {

// The maker's vendor id and its two product ids. 0 matches any: every USB HID UPS is found, and
// the UPS usage decides.
struct hid_ups_matching {
    std::uint32_t vendor_id{0};
    std::uint32_t product_id_a{0};
    std::uint32_t product_id_b{0};  // with version 0x0200 only
};
void set_hid_ups_matching(const hid_ups_matching& matching);
const hid_ups_matching& get_hid_ups_matching();

// Version -1: any version.
valmon::hid::DeviceMatch create_device_matching_dictionary(std::uint32_t product,
                                                           std::int64_t version);

bool init_hid_manager(hid_ups_context& ctx);
bool create_matching_device(hid_ups_context& ctx);

// The candidates of one attempt: the first 20 of the manager's matching devices, the device a
// plug-in notice reported first, then the one last connected, and the one whose set-up failed
// last.
bool find_device(hid_ups_context& ctx);
// Takes the next candidate not yet tried in this attempt, in the order of the list, and holds
// it, to be opened. Candidates that are no UPS have their slot emptied.
bool connect_device(hid_ups_context& ctx, std::array<bool, kMaxCandidates>& tried);

bool check_device_is_ups(const valmon::hid::Device& device);
// The property as a 32-bit number; 0 when the device has no such property.
std::int32_t get_int_property(const valmon::hid::Device& device, std::string_view key);
void set_device_fail(ups_device* driver);

void handle_manager_plugin_callback(ups_device* driver,
                                    const std::shared_ptr<valmon::hid::Device>& device);
void handle_manager_remove_callback(ups_device* driver,
                                    const std::shared_ptr<valmon::hid::Device>& device);

}  // namespace valmond
