#pragma once

#include "platform/runloop/unique_fd.h"

namespace valmond {

// One service-mode daemon a system: a lock in the run directory, held while its descriptor is
// open. A second daemon finds it taken and must leave the sockets of the first alone.
struct instance_lock {
    valmon::runloop::UniqueFd fd;  // open while the lock is held
    bool held_elsewhere{false};    // another daemon holds it
};

// Takes the lock in the run directory, which must exist.
instance_lock take_instance_lock();

}  // namespace valmond
