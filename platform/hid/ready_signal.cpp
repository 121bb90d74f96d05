#include "platform/hid/ready_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace valmon::hid {

std::optional<ReadySignal> ReadySignal::create() {
    runloop::UniqueFd fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    if (!fd) {
        return std::nullopt;
    }
    return ReadySignal{std::move(fd)};
}

void ReadySignal::raise() {
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then it is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void ReadySignal::clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_.get(), &count, sizeof count);
}

}  // namespace valmon::hid
