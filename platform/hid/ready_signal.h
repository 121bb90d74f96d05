#pragma once

#include <optional>

#include "platform/runloop/unique_fd.h"

namespace valmon::hid {

// An eventfd that stays readable while something is pending for its reader, so that an
// in-process producer can wake a run loop the same way a device node does.
class ReadySignal {
public:
    static std::optional<ReadySignal> create();

    int fd() const { return fd_.get(); }
    void raise();
    void clear();

private:
    explicit ReadySignal(runloop::UniqueFd fd) : fd_{std::move(fd)} {}

    runloop::UniqueFd fd_;
};

}  // namespace valmon::hid
