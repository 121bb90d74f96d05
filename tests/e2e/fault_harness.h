#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/message_reader.h"

// What the fault scenarios share: the daemon as a process that can be killed at any moment, the
// test's own connections on its sockets, and the simulated UPS.
namespace valmon::e2e {

inline constexpr std::chrono::milliseconds kReplyTimeout{10'000};
// The largest rating the profile's field holds: a run of a fraction of a second stores energy.
inline constexpr int kMaxRatingWatts = 65535;

// A service-mode valmond under the current VALMON_ROOT; killed if it still runs at the end.
class Valmond {
public:
    explicit Valmond(std::string program) : program_{std::move(program)} {}
    ~Valmond();
    Valmond(const Valmond&) = delete;
    Valmond& operator=(const Valmond&) = delete;

    // Starts it, killing one started before, and waits until its sockets listen (the
    // privileged one only as root, the only user that can reach it).
    bool start(const runloop::SpawnOptions& streams = {});
    // SIGKILL at once; reaped.
    void kill_now();
    // Sends `signo` and waits for the end: the wait status, nullopt when it had to be killed.
    std::optional<int> stop(int signo = SIGTERM);
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    pid_t pid_{-1};
};

// True when the wait status says the program exited by itself with status 0.
bool exited_cleanly(const std::optional<int>& wait_status);

// The test's own connection on a daemon socket.
class SocketClient {
public:
    bool connect(const std::string& path);
    // Connected by a child running as `uid` (root only): the daemon sees that user.
    bool connect_as(uid_t uid, const std::string& path);
    // All of `text`, blocking; false once the peer has gone.
    bool send(std::string_view text);
    // As much of `text` as the socket takes now; the count taken.
    std::size_t send_some(std::string_view text);
    // The next whole message; nullopt at the end of the stream or on time-out.
    std::optional<std::string> next_message(std::chrono::milliseconds timeout = kReplyTimeout);
    // The next message that starts with `head`, passing over pushes and other replies.
    std::optional<std::string> reply(std::string_view head,
                                     std::chrono::milliseconds timeout = kReplyTimeout);
    // Reads and drops what comes until the daemon closes the connection; false on time-out.
    bool closed_by_peer(std::chrono::milliseconds timeout = kReplyTimeout);
    void close() { fd_.reset(); }

private:
    runloop::UniqueFd fd_;
    MessageReader reader_;
};

// One request on a new connection and the reply that starts with `head`.
std::optional<std::string> exchange(const std::string& socket, std::string_view request,
                                    std::string_view head);

// STATUS on a new connection to the user socket.
std::optional<std::string> status();
// Waits until STATUS holds `line`; the UPS may take seconds to be found.
bool status_shows(std::string_view line,
                  std::chrono::milliseconds timeout = std::chrono::seconds{20});

// STATUS asked on a new connection every 100 ms until a reply satisfies `done` or `limit` has
// passed.
struct StatusWatch {
    bool done{false};
    // The longest wait for one reply; a reply that never came counts its whole time-out.
    std::chrono::steady_clock::duration slowest{};
    std::optional<std::string> last;
};
StatusWatch watch_status(const std::function<bool(const std::optional<std::string>&)>& done,
                         std::chrono::milliseconds limit);

// The SCRIPT_SET request that carries `script`, and the script that a SCRIPT_GET reply carries.
std::string script_set_request(std::string_view script);
std::string script_of(const std::optional<std::string>& script_get_reply);

bool starts_with(const std::optional<std::string>& message, std::string_view head);
// True when the message holds `line` as a whole line.
bool has_line(const std::optional<std::string>& message, std::string_view line);
// The value of the first "key=value" line of the message for `key`.
std::optional<std::string> line_value(const std::optional<std::string>& message,
                                      std::string_view key);

// upssim serving a profile in a directory of its own; stopped at the end.
class Upssim {
public:
    Upssim() = default;
    ~Upssim();
    Upssim(const Upssim&) = delete;
    Upssim& operator=(const Upssim&) = delete;

    // Starts it and waits for its socket (the UPS plugged in); `options` go before the profile.
    bool start(const std::string& program, const std::string& profile, const std::string& dir,
               const std::vector<std::string>& options = {});
    // Command lines, sent in one write.
    bool send(std::string_view lines);
    // Sends `lines`, unplugs the UPS and plugs it back once its socket is gone: whoever finds
    // it again meets what the lines set.
    bool replug_after(std::string_view lines);
    // The power it is rated for and the share of it drawn: the rating is read at the next
    // connection, the load at the next poll.
    bool draw(int rating_watts, int load_percent);
    std::string socket() const { return dir_ + "/" + name_ + ".sock"; }

private:
    bool plugged_in() const;

    pid_t pid_{-1};
    runloop::UniqueFd input_;
    std::string dir_;
    std::string name_{"ups"};  // as "--name" gives it
};

// The watt-hours in the month cells of every yearly history; nullopt when one of them is not
// a whole history (a property list with its version, date and twelve months).
std::optional<std::int64_t> stored_watt_hours();
// The creation date of this year's history.
std::optional<std::string> history_date();

// Every file directly in `dir` whose name starts with `stem`.
std::vector<std::string> files_named(const std::string& dir, std::string_view stem);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> file_text(const std::string& path);
int current_year();

}  // namespace valmon::e2e
