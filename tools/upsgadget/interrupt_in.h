#pragma once

#include <linux/aio_abi.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/result.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::upsgadget {

// The interrupt IN endpoint. A write there lasts until the host reads, which it does only while
// someone has the HID device open, so reports go out through kernel AIO, one at a time and in
// order, and the caller learns of each end through completion_fd() instead of blocking.
class InterruptIn {
public:
    // `path`: the endpoint file FunctionFS made for it.
    static hid::Result<InterruptIn> open(const std::string& path);
    // Cancels a write in flight and waits for it.
    ~InterruptIn();
    // The kernel holds only the report's buffer, which a move keeps where it is.
    InterruptIn(InterruptIn&& other) noexcept;
    InterruptIn& operator=(InterruptIn&&) = delete;
    InterruptIn(const InterruptIn&) = delete;
    InterruptIn& operator=(const InterruptIn&) = delete;

    // Readable when a write has ended; then call complete().
    int completion_fd() const { return event_.get(); }

    // Each gives the reason when a write could not be started or failed. A write the device's
    // going away ended is no failure.
    std::optional<std::string> send(std::vector<std::uint8_t> report);
    // While disabled (the host has not configured the device) reports wait.
    std::optional<std::string> set_enabled(bool enabled);
    std::optional<std::string> complete();

    // Forgets the reports that wait; one in flight ends when the device goes away.
    void drop_waiting() { waiting_.clear(); }

private:
    InterruptIn(runloop::UniqueFd endpoint, runloop::UniqueFd event, aio_context_t context)
        : endpoint_{std::move(endpoint)}, event_{std::move(event)}, context_{context} {}

    std::optional<std::string> start_next();

    runloop::UniqueFd endpoint_;
    runloop::UniqueFd event_;
    aio_context_t context_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    std::vector<std::uint8_t> in_flight_;
    iocb request_{};
    bool busy_{false};
    bool enabled_{false};
};

}  // namespace valmon::upsgadget
