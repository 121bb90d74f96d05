#pragma once

#include "platform/hid/backend.h"

namespace valmon::hid {

// What an errno from a hidraw or usbfs call means to the device manager. A device that was
// unplugged answers ENODEV (hidraw ioctls, usbfs), ESHUTDOWN (its USB transfers) or, once its
// node is gone, ENOENT/ENXIO.
IoError io_error_from_errno(int error);

}  // namespace valmon::hid
