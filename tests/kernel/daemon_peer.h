#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/fault_harness.h"
#include "tests/e2e/piped_child.h"

// Talking to the daemon the same way in the guest and on the host, whether through its socket
// or, in alone mode, its standard streams.
namespace valmon::kernel_test {

// Finding a UPS takes the daemon a few seconds, more under an emulated CPU.
inline constexpr std::chrono::milliseconds kUpsTimeout{30'000};

struct DaemonPeer {
    std::function<bool(std::string_view)> send;
    // The next whole message, waiting at most the time-out.
    std::function<std::optional<std::string>(std::chrono::milliseconds)> next;
};

DaemonPeer peer_of(e2e::PipedChild& alone_daemon);
DaemonPeer peer_of(e2e::SocketClient& client);

struct Pushes {
    std::string messages;  // every push read, in order
    bool found{false};     // the last of them is the one looked for
};

// Reads pushes, passing over other messages, until one satisfies `wanted` or the time-out
// passes.
Pushes pushes_until(const DaemonPeer& peer, const std::function<bool(const std::string&)>& wanted,
                    std::chrono::milliseconds timeout = kUpsTimeout);

// True when a message says the daemon talks to the UPS (a state, and not the lost one).
bool says_connected(const std::string& message);

// STATUS once the daemon talks to the UPS: asked at once, and asked again after the push that
// says it has found the UPS. Nullopt when that does not happen in time.
std::optional<std::string> status_once_connected(const DaemonPeer& peer);

}  // namespace valmon::kernel_test
