/*
 * Runs the valmon_measure subcommands against a live daemon and, for two of them, upssim. Each
 * subcommand opens IpcConnections and exchanges STATUS requests through ask_status. ask_status
 * skips pushes and treats any other reply as no answer. The daemon's state is read from the
 * reply's "state=" line. slow_ups_latency and push_latency also write commands to upssim's pipe.
 * Results go to standard output as "name value" lines, and the return value is the process's exit
 * status.
 */
#include "bench/measure/measurements.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/measure/change_driver.h"
#include "bench/measure/ipc_connection.h"
#include "bench/measure/latency_stats.h"
#include "daemon/src/client.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::measure {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStatusRequest = "STATUS\n\n";
constexpr auto kReplyTimeout = 2s;

// The duration is split into whole seconds and the nanosecond rest. When EINTR interrupts
// nanosleep, it stores the time left in ts, so the loop sleeps only the remainder.
void sleep_for(std::chrono::nanoseconds d) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    timespec ts{static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

double seconds_since(std::int64_t start_ns) {
    return static_cast<double>(monotonic_ns() - start_ns) / 1e9;
}

// The value of "key=" in a message; empty when it has no such line.
std::string_view value_of(std::string_view message, std::string_view key) {
    // The key is matched only right after a newline, so it never matches inside a value. A key on
    // the message's first line is never found.
    const std::size_t at = message.find("\n" + std::string{key} + "=");
    if (at == std::string_view::npos) {
        return {};
    }
    // Skips the newline, the key and the '='. For key "state" found at 6, the value starts at 13.
    const std::size_t start = at + key.size() + 2;
    // With no newline after the value, the count wraps and substr takes the rest of the message.
    return message.substr(start, message.find('\n', start) - start);
}

std::optional<std::string> ask_status(IpcConnection& connection,
                                      std::chrono::milliseconds timeout = kReplyTimeout) {
    if (!connection.send(kStatusRequest)) {
        return std::nullopt;
    }
    std::optional<std::string> reply = connection.next_reply(timeout);
    // A reply that is not STATUS counts the same as no reply.
    if (!reply || !reply->starts_with("STATUS\n")) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace

int wait_connected(const std::string& socket, std::chrono::seconds limit) {
    const std::int64_t start = monotonic_ns();
    std::optional<IpcConnection> connection;
    bool socket_seen = false;
    std::string last_state = "none";
    // Retries every 200 ms until the limit. A failed connect or an unanswered STATUS drops the
    // connection, so the next pass reconnects.
    while (seconds_since(start) < static_cast<double>(limit.count())) {
        if (!connection) {
            connection = IpcConnection::connect(socket);
        }
        if (connection) {
            socket_seen = true;
            const std::optional<std::string> reply = ask_status(*connection);
            if (!reply) {
                connection.reset();
            } else {
                last_state = std::string{value_of(*reply, "state")};
                // State "0" is what ends the wait. last_state stays "none" until some reply
                // arrives, and the last state seen is printed on failure.
                if (last_state == "0") {
                    std::printf("connected 1\nconnected_after_s %.1f\n", seconds_since(start));
                    return 0;
                }
            }
        }
        sleep_for(200ms);
    }
    std::printf("connected 0\nsocket_seen %d\nlast_state %s\n", socket_seen ? 1 : 0,
                last_state.c_str());
    return 1;
}

// The daemon serves a few connections of one user on its user socket: as root, the clients are
// spread over that many users, as the applications of several desktop users would be.
std::optional<IpcConnection> client_of_its_user(const std::string& socket, int index) {
    // Indices below the per-user limit connect as this process. Each later block of kPerUser
    // indices runs as 60000 plus the block number. For example, with a limit of 4, index 9 runs as
    // 60002.
    constexpr int kPerUser = static_cast<int>(valmond::kMaxClientsPerUser);
    constexpr uid_t kFirstUser = 60000;
    // Without root, every client connects directly, however many there are.
    if (::geteuid() != 0 || index < kPerUser) {
        return IpcConnection::connect(socket);
    }
    return IpcConnection::connect_as(kFirstUser + static_cast<uid_t>(index / kPerUser), socket);
}

int status_rate(const std::string& socket, int clients, std::chrono::seconds window) {
    std::vector<IpcConnection> connections;
    // All clients connect before any thread starts, and a single client that cannot connect fails
    // the whole run.
    for (int i = 0; i < clients; ++i) {
        std::optional<IpcConnection> c = client_of_its_user(socket, i);
        if (!c) {
            std::fprintf(stderr, "cannot connect client %d to %s\n", i + 1, socket.c_str());
            return 1;
        }
        connections.push_back(std::move(*c));
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> round_trips{0};
    std::atomic<std::uint64_t> failures{0};
    std::vector<std::thread> threads;
    for (IpcConnection& c : connections) {
        // Each thread uses only its own connection. A failed round trip ends that thread, is
        // counted in failures, and leaves the other threads running.
        threads.emplace_back([&c, &stop, &round_trips, &failures] {
            while (!stop.load(std::memory_order_relaxed)) {
                if (!ask_status(c)) {
                    failures.fetch_add(1);
                    return;
                }
                round_trips.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Counted over the window only, after every client has its first reply behind it.
    sleep_for(500ms);
    // The rate is the count difference divided by the measured elapsed time, not by the nominal
    // window.
    const std::uint64_t first = round_trips.load();
    const std::int64_t start = monotonic_ns();
    sleep_for(window);
    const std::uint64_t last = round_trips.load();
    const double elapsed = seconds_since(start);
    // Threads check stop only between round trips, so join waits for each thread's STATUS in
    // flight, up to the reply time-out.
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    std::size_t pushes = 0;
    for (const IpcConnection& c : connections) {
        pushes += c.pushes_skipped();
    }
    std::printf(
        "status_round_trips_per_s %.0f\nclients %d\nfailed_clients %llu\n"
        "pushes_skipped %zu\n",
        static_cast<double>(last - first) / elapsed, clients,
        static_cast<unsigned long long>(failures.load()), pushes);
    return failures.load() == 0 ? 0 : 1;
}

int status_latency(const std::string& socket, std::chrono::seconds window) {
    std::optional<IpcConnection> connection = IpcConnection::connect(socket);
    if (!connection) {
        std::fprintf(stderr, "cannot connect to %s\n", socket.c_str());
        return 1;
    }
    LatencyStats stats;
    const std::int64_t start = monotonic_ns();
    // Sends one request at a time with a 1 ms pause between, so each sample is a single round
    // trip. The first unanswered STATUS ends the run with 1, without printing figures.
    while (seconds_since(start) < static_cast<double>(window.count())) {
        const std::int64_t sent = monotonic_ns();
        if (!ask_status(*connection)) {
            std::fprintf(stderr, "STATUS went unanswered\n");
            return 1;
        }
        stats.add(monotonic_ns() - sent);
        sleep_for(1ms);
    }
    std::printf("status_count %zu\nstatus_p50_ms %.3f\nstatus_p99_ms %.3f\nstatus_max_ms %.3f\n",
                stats.count(), stats.percentile_ms(50), stats.percentile_ms(99), stats.max_ms());
    return 0;
}

int slow_ups_latency(const std::string& socket, const std::string& upssim_commands,
                     std::chrono::milliseconds delay, std::chrono::seconds limit,
                     std::chrono::seconds window) {
    const runloop::UniqueFd commands{::open(upssim_commands.c_str(), O_WRONLY | O_CLOEXEC)};
    std::optional<IpcConnection> connection = IpcConnection::connect(socket);
    if (!commands || !connection) {
        std::fprintf(stderr, "cannot open %s or connect to %s\n", upssim_commands.c_str(),
                     socket.c_str());
        return 1;
    }
    // True only when the whole text went into the pipe in one write.
    const auto command = [&](const std::string& lines) {
        return ::write(commands.get(), lines.data(), lines.size()) ==
               static_cast<ssize_t>(lines.size());
    };
    // A stalled daemon still answers at last: the wait is the figure, so it is waited for.
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    // STATUS every 10 ms into `stats` until `done` holds or `span` has passed; the last reply.
    const auto sample = [&](LatencyStats* stats, std::chrono::seconds span,
                            const auto& done) -> std::optional<std::string> {
        const std::int64_t start = monotonic_ns();
        std::optional<std::string> reply;
        // The span is checked only between requests, so a run can overrun it by one reply wait of
        // up to limit_ms.
        while (seconds_since(start) < static_cast<double>(span.count())) {
            const std::int64_t sent = monotonic_ns();
            reply = ask_status(*connection, limit_ms);
            if (!reply) {
                return std::nullopt;
            }
            // With null stats, replies are polled without recording, as happens while waiting for
            // the unplug.
            if (stats != nullptr) {
                stats->add(monotonic_ns() - sent);
            }
            if (done(*reply)) {
                break;
            }
            sleep_for(10ms);
        }
        return reply;
    };
    const auto state_is = [](std::string_view state) {
        return [state](const std::string& reply) { return value_of(reply, "state") == state; };
    };
    // The delay is set and the UPS unplugged first, and STATUS is polled until state 3. Only then
    // is the UPS plugged back in, so the set-up samples start from a lost UPS.
    if (!command("slow " + std::to_string(delay.count()) + "\nunplug\n") ||
        !sample(nullptr, limit, state_is("3"))) {
        std::fprintf(stderr, "the daemon did not lose the UPS, or STATUS went unanswered\n");
        return 1;
    }
    LatencyStats set_up;
    LatencyStats polled;
    // plugged is taken before the plug command, so slow_connected_after_s includes writing it.
    const std::int64_t plugged = monotonic_ns();
    // set_up records every STATUS from the plug until state 0 or the limit. A failed plug write
    // leaves connected empty.
    const auto connected =
        command("plug\n") ? sample(&set_up, limit, state_is("0")) : std::optional<std::string>{};
    // sample returns its last reply even when the span ran out, so the state is checked again
    // here.
    const bool up = connected && state_is("0")(*connected);
    std::printf("slow_delay_ms %lld\nslow_connected %d\n", static_cast<long long>(delay.count()),
                up ? 1 : 0);
    if (up) {
        std::printf("slow_connected_after_s %.1f\n", seconds_since(plugged));
        // A done that never holds keeps sampling for the whole window.
        sample(&polled, window, [](const std::string&) { return false; });
    }
    // The delay is set back to 0 whatever the outcome. Both sets of figures are printed, and a set
    // with no samples prints 0 for each figure.
    command("slow 0\n");
    set_up.print("slow_set_up");
    polled.print("slow_polled");
    return up ? 0 : 1;
}

int push_latency(const std::string& socket, const std::string& upssim_commands, int events) {
    std::optional<IpcConnection> connection = IpcConnection::connect(socket);
    if (!connection) {
        std::fprintf(stderr, "cannot connect to %s\n", socket.c_str());
        return 1;
    }
    return drive_changes(upssim_commands, events,
                         [&connection](const upsChange& change) -> std::optional<std::int64_t> {
                             // Reads every message, pushes included, and skips those that are not
                             // a STATUS_PUSH holding the change's status line. A second with no
                             // message at all counts as a miss. The arrival time is taken once the
                             // message has been read and framed.
                             for (;;) {
                                 const std::optional<std::string> message =
                                     connection->next_message(1s);
                                 if (!message) {
                                     return std::nullopt;
                                 }
                                 if (message->starts_with("STATUS_PUSH\n") &&
                                     has_line(*message, change.status_line)) {
                                     return monotonic_ns();
                                 }
                             }
                         });
}

}  // namespace valmon::measure
