#pragma once

#include <memory>

#include "platform/hid/backend.h"

namespace valmon::hid {

// The USB HID devices of this machine through their hidraw nodes, listed and followed by udev.
// A device's key is its hidraw syspath, which stays while it is plugged in. hidraw nodes that are
// not on USB are left out. nullptr when udev cannot be set up.
std::unique_ptr<DeviceSource> make_hidraw_source();

}  // namespace valmon::hid
