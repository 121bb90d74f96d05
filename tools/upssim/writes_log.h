#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/hid/result.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::upssim {

// The feature reports the host wrote, appended as "ID HEX\n" lines for tests to read.
class WritesLog {
public:
    static hid::Result<WritesLog> open(const std::string& path);

    // One line in one write, so that a reader never sees half of it.
    void record(std::span<const std::uint8_t> report);

private:
    explicit WritesLog(runloop::UniqueFd fd) : fd_{std::move(fd)} {}

    runloop::UniqueFd fd_;
};

}  // namespace valmon::upssim
