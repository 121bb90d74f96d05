/*
 * Breaks the daemon's wall time into local calendar fields, read from the run loop's clock when a
 * loop exists and from the system clock otherwise.
 */
#include "daemon/src/local_time.h"

#include <chrono>

#include "daemon/src/daemon_loop.h"

namespace valmond {

std::tm current_local_time() {
    const valmon::runloop::RunLoop* loop = daemon_loop_or_null();
    const auto now = loop != nullptr ? loop->clock().wall() : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

}  // namespace valmond
