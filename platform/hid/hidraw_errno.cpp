/*
 * Maps an errno to an IoError: EAGAIN becomes would_block, the unplug codes become gone and
 * anything else becomes failed.
 */
#include "platform/hid/hidraw_errno.h"

#include <cerrno>

namespace valmon::hid {

IoError io_error_from_errno(int error) {
    switch (error) {
        case EAGAIN:
            return IoError::would_block;
        case ENODEV:
        case ENXIO:
        case ENOENT:
        case ESHUTDOWN:
            return IoError::gone;
        default:
            return IoError::failed;
    }
}

}  // namespace valmon::hid
