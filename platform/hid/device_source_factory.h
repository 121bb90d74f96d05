#pragma once

#include <memory>
#include <string_view>

#include "platform/hid/backend.h"
#include "platform/hid/result.h"

namespace valmon::hid {

// Names the directory of a simulated UPS (upssim). Never set in a service unit.
inline constexpr const char* kSimDirectoryVariable = "VALMON_HID_SIM";

// The backend this process uses: the sim serving from VALMON_HID_SIM's directory when the
// variable is set and the directory passes check_sim_directory, else hidraw. A refused or
// unusable directory is an error, never a fall-back to the real devices.
Result<std::unique_ptr<DeviceSource>> make_device_source();

// The same with the variable's value given; nullptr stands for unset.
Result<std::unique_ptr<DeviceSource>> make_device_source(const char* sim_directory);

}  // namespace valmon::hid
