#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_ups.h"
#include "platform/hid/sim_wire.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/unique_fd.h"
#include "tools/upssim/writes_log.h"

namespace valmon::upssim {

// Serves one simulated UPS on a unix socket while it is plugged in. The socket file appears
// only once it listens (it is bound under a hidden name and renamed), so whoever sees it can
// connect at once.
class SimServer {
public:
    SimServer(runloop::RunLoop& loop, hid::SimUps& ups, std::string socket_path, WritesLog* writes);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Why the socket could not be made, or nothing.
    std::optional<std::string> plug();
    // Closes every connection and removes the socket.
    void unplug();
    bool plugged() const { return listener_.valid(); }

    // Pushes input report `id` as it is now to every subscribed connection; false when the UPS
    // has no such input report.
    bool send_input(std::uint8_t id);
    // Pushes an input report of no bytes to every subscribed connection.
    void send_empty_input();
    // A frame that is no input report: the host's input read fails on it, as on a failing
    // device, while the connection stays.
    void send_failing_input();
    // The next `count` openings (connections that read a feature report) fail every feature
    // read for as long as they last; 0 ends what is left of it.
    void fail_setups(int count) { failing_setups_ = count; }
    // The next `count` openings (connections that ask for a string descriptor) fail every string
    // descriptor request for as long as they last; 0 ends what is left of it.
    void fail_strings(int count) { failing_strings_ = count; }
    // The next `count` report writes, on any connection, are refused and change nothing; 0 ends
    // what is left of it.
    void fail_writes(int count) { failing_writes_ = count; }
    // While silent, report reads get no reply at all (the connection stays), as from a UPS that
    // accepts the host and then hangs; the reads asked meanwhile are never answered.
    void set_silent(bool silent) { silent_ = silent; }
    // Every reply to a device request asked from now on (report reads and writes, string
    // requests) leaves `delay` after its request, as from a UPS that answers slowly; zero
    // answers at once. A connection's replies keep their order, and other connections, input
    // reports and commands are served meanwhile. The descriptor a host reads when the UPS is
    // enumerated is never delayed.
    void set_slow(std::chrono::milliseconds delay) { slow_ = delay; }

private:
    // A reply held back for its delay; it goes once it is due and every earlier one has gone.
    struct HeldReply {
        std::uint64_t serial{0};
        runloop::SourceId timer{runloop::kNoSource};
        bool due{false};
        std::vector<std::uint8_t> frame;
    };
    struct Client {
        runloop::UniqueFd fd;
        runloop::SourceId watch{runloop::kNoSource};
        hid::FrameReader reader;
        std::vector<std::uint8_t> out;
        bool subscribed{false};
        // Decided at the first feature read: whether this opening's feature reads fail.
        std::optional<bool> failing;
        // Decided at the first string request: whether this opening's string requests fail.
        std::optional<bool> failing_strings;
        std::deque<HeldReply> held;
    };
    using ClientId = std::uint64_t;

    void on_accept();
    void on_client(ClientId id, unsigned events);
    void drop(ClientId id);
    // The reply to a request; false when it broke the protocol.
    bool answer(Client& client, const hid::WireMessage& message, std::vector<std::uint8_t>& reply);
    // Sends the reply now, or holds it back for `delay` and behind any reply still held.
    void reply_after(ClientId id, std::vector<std::uint8_t> reply, std::chrono::milliseconds delay);
    void on_reply_due(ClientId id, std::uint64_t serial);
    void send(ClientId id, std::span<const std::uint8_t> frame);
    void send_to_subscribers(std::span<const std::uint8_t> frame);
    void flush(ClientId id);

    std::vector<std::uint8_t> info() const;
    std::vector<std::uint8_t> get_report(Client& client, hid::WireReader& body);
    std::vector<std::uint8_t> set_report(hid::WireReader& body);
    std::vector<std::uint8_t> control_in(Client& client, hid::WireReader& body);

    runloop::RunLoop& loop_;
    hid::SimUps& ups_;
    std::string socket_path_;
    WritesLog* writes_;
    runloop::UniqueFd listener_;
    runloop::SourceId listener_watch_{runloop::kNoSource};
    std::map<ClientId, Client> clients_;
    ClientId last_client_{0};
    int failing_setups_{0};
    int failing_strings_{0};
    int failing_writes_{0};
    bool silent_{false};
    std::chrono::milliseconds slow_{0};
    std::uint64_t last_held_{0};
};

}  // namespace valmon::upssim
