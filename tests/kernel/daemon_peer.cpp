/*
 * Gives the daemon's two channels, a piped alone-mode child and a socket client, one pair of send
 * and next functions. On top of these it builds the reading helpers: skipping to the next message
 * with a given head, collecting pushes until a predicate holds, and asking for STATUS until a
 * reply shows a connected state.
 */
#include "tests/kernel/daemon_peer.h"

#include <algorithm>

namespace valmon::kernel_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPush = "STATUS_PUSH\n";
constexpr std::string_view kStatusReply = "STATUS\n";

// Clamps at zero so that a deadline already passed gives a zero wait, not a negative one.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds{0});
}

// The next message that starts with `head`, passing over the others.
std::optional<std::string> next_starting(const DaemonPeer& peer, std::string_view head,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Each wait gets only the time left, so skipped messages never stretch the total timeout. A
    // nullopt from next is returned as is.
    for (;;) {
        auto message = peer.next(left_until(deadline));
        if (!message || message->starts_with(head)) {
            return message;
        }
    }
}

}  // namespace

// The lambdas capture the child by reference, so the peer must not outlive it.
DaemonPeer peer_of(e2e::PipedChild& alone_daemon) {
    return {
        .send = [&](std::string_view text) { return alone_daemon.write(text); },
        .next =
            [&](std::chrono::milliseconds timeout) { return alone_daemon.next_message(timeout); }};
}

DaemonPeer peer_of(e2e::SocketClient& client) {
    return {
        .send = [&](std::string_view text) { return client.send(text); },
        .next = [&](std::chrono::milliseconds timeout) { return client.next_message(timeout); }};
}

Pushes pushes_until(const DaemonPeer& peer, const std::function<bool(const std::string&)>& wanted,
                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Pushes pushes;
    while (!pushes.found) {
        const auto push = next_starting(peer, kPush, left_until(deadline));
        if (!push) {
            break;
        }
        // Every push read is appended, so found is true only when the last push matched.
        pushes.messages += *push;
        pushes.found = wanted(*push);
    }
    return pushes;
}

bool says_connected(const std::string& message) {
    const auto state = e2e::line_value(message, "state");
    // A message without a state line counts as not connected.
    return state && *state != "3";
}

std::optional<std::string> status_once_connected(const DaemonPeer& peer) {
    if (!peer.send("STATUS\n\n")) {
        return std::nullopt;
    }
    const auto first = next_starting(peer, kStatusReply, kUpsTimeout);
    if (!first || says_connected(*first)) {
        return first;
    }
    // The first reply has already been consumed, so once a connected push arrives STATUS is asked
    // again. The second reply is returned whatever it says.
    if (!pushes_until(peer, says_connected).found || !peer.send("STATUS\n\n")) {
        return std::nullopt;
    }
    return next_starting(peer, kStatusReply, kUpsTimeout);
}

}  // namespace valmon::kernel_test
