#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace valmon::hid {

// Runs `call` on a thread of its own and waits for its result at most `limit`. Some requests
// block in the kernel for as long as the bus allows, whatever the descriptor's flags say; this
// keeps the caller's thread to its own limit. A call that runs over is left to finish alone, so
// it must own everything it touches. nullopt when it ran over or no thread could be started.
template <typename Call>
std::optional<std::invoke_result_t<Call&>> call_within(std::chrono::milliseconds limit, Call call) {
    using Answer = std::invoke_result_t<Call&>;
    std::packaged_task<Answer()> task{std::move(call)};
    std::future<Answer> answer = task.get_future();
    try {
        std::thread{std::move(task)}.detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (answer.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

}  // namespace valmon::hid
