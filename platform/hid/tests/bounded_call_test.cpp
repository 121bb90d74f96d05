#include "platform/hid/bounded_call.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/runloop/unique_fd.h"

namespace valmon::hid {
namespace {

using namespace std::chrono_literals;
using runloop::UniqueFd;

// A call that blocks past its limit leaves the caller at the limit and ends alone once it can;
// one within its limit gives its answer.
TEST(call_within, GivesUpAtTheLimitAndLeavesTheCallToEndAlone) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd reader{fds[0]};
    const UniqueFd writer{fds[1]};
    const auto ended = std::make_shared<std::atomic<bool>>(false);

    const auto asked = std::chrono::steady_clock::now();
    const auto late = call_within(100ms, [fd = UniqueFd{::dup(reader.get())}, ended]() mutable {
        char c = 0;
        const ssize_t n = ::read(fd.get(), &c, 1);
        *ended = true;
        return n;
    });
    EXPECT_FALSE(late);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);  // generous: the call blocks for ever
    EXPECT_FALSE(*ended);

    ASSERT_EQ(::write(writer.get(), "x", 1), 1);
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !*ended && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(*ended);

    EXPECT_EQ(call_within(10s, [] { return 7; }), 7);
}

}  // namespace
}  // namespace valmon::hid
