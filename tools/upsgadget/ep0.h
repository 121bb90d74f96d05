#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/result.h"
#include "platform/runloop/unique_fd.h"
#include "tools/upsgadget/setup_answer.h"

namespace valmon::upsgadget {

enum class Ep0EventKind : std::uint8_t { bind, unbind, enable, disable, setup, suspend, resume };

struct Ep0Event {
    Ep0EventKind kind{Ep0EventKind::bind};
    SetupRequest setup;  // setup only
};

// The FunctionFS control endpoint: the function's events, and the data stage of each SETUP
// request. After a setup event, exactly one of send(), receive(), ack() or stall() answers it
// before the next events are read.
class Ep0 {
public:
    // Opens ep0 in the mounted FunctionFS and writes the descriptors and the strings, after
    // which the endpoint files exist.
    static hid::Result<Ep0> open(const std::string& dir, std::span<const std::uint8_t> descriptors,
                                 std::span<const std::uint8_t> strings);

    int fd() const { return fd_.get(); }

    // The events waiting; call it once fd() is readable. Empty when a request the host gave up
    // on was all there was.
    hid::Result<std::vector<Ep0Event>> read_events();

    // Each gives the reason when it fails. A request the host gave up on is no failure.
    std::optional<std::string> send(std::span<const std::uint8_t> data);
    hid::Result<std::vector<std::uint8_t>> receive(std::size_t length);
    std::optional<std::string> ack();
    std::optional<std::string> stall(const SetupRequest& request);

private:
    explicit Ep0(runloop::UniqueFd fd) : fd_{std::move(fd)} {}

    runloop::UniqueFd fd_;
};

}  // namespace valmon::upsgadget
