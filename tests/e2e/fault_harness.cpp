/*
 * Runs the daemon and a UPS simulator as child processes for the end-to-end tests, and talks to
 * the daemon's Unix sockets. Valmond and Upssim each own one child pid and kill and reap it on
 * destruction; Valmond::start returns only once the sockets accept connections, and stop returns
 * the wait status that exited_cleanly judges. SocketClient holds one connection and a reader that
 * splits incoming bytes into messages, and reply drops messages with another head until its
 * deadline. The free functions build requests, pick lines out of replies, and read the stored
 * files, such as summing the watt history, for the tests to compare.
 */
#include "tests/e2e/fault_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/caret_escape.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "platform/plist/plist_file.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/support/sockets.h"

namespace valmon::e2e {

Valmond::~Valmond() {
    kill_now();
}

// On a false return pid_ stays set, so the destructor or the next start still kills and reaps that
// child.
bool Valmond::start(const runloop::SpawnOptions& streams) {
    kill_now();  // one that never came up must not be left behind
    const auto pid = runloop::spawn_process({program_}, streams);
    if (!pid) {
        return false;
    }
    pid_ = *pid;
    // The privileged socket is made second; only root can connect to see that it listens.
    if (::getuid() == 0 && !wait_for_listener(paths::privileged_socket())) {
        return false;
    }
    return wait_for_listener(paths::user_socket());
}

// SIGKILL then waitpid reaps the child so no zombie stays; pid_ = -1 makes a second call do
// nothing.
void Valmond::kill_now() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Sends signo and returns the raw wait status from wait_exit; nullopt when no daemon is running.
// pid_ is cleared whatever the wait gives, so kill_now will not signal that pid again.
std::optional<int> Valmond::stop(int signo) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    ::kill(pid_, signo);
    const auto status = wait_exit(pid_);
    pid_ = -1;
    return status;
}

// True only for a normal exit with status 0; a death by signal or a missing status is false.
bool exited_cleanly(const std::optional<int>& wait_status) {
    return wait_status && WIFEXITED(*wait_status) && WEXITSTATUS(*wait_status) == 0;
}

bool SocketClient::connect(const std::string& path) {
    // A failed socket() leaves fd_ empty and the function returns false without connecting.
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialized address and the size - 1 bound keep sun_path NUL-terminated; a longer
    // path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Reset so bytes buffered from an earlier connection are not read as this one's messages.
    reader_.reset();
    return fd_ &&
           ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SocketClient::connect_as(uid_t uid, const std::string& path) {
    fd_.reset(test_support::connect_as(uid, path));
    reader_.reset();
    return static_cast<bool>(fd_);
}

// Loops over partial sends and retries on EINTR; MSG_NOSIGNAL makes writing to a closed peer an
// error rather than SIGPIPE. False on any error or zero-byte send, with part of text possibly
// already sent.
bool SocketClient::send(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Non-blocking: stops at the first send that would block or fails, and returns how many bytes went
// out, which may end inside a request.
std::size_t SocketClient::send_some(std::string_view text) {
    std::size_t taken = 0;
    while (taken < text.size()) {
        const ssize_t n = ::send(fd_.get(), text.data() + taken, text.size() - taken,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(n);
    }
    return taken;
}

std::optional<std::string> SocketClient::next_message(std::chrono::milliseconds timeout) {
    return reader_.next(fd_.get(), timeout);
}

// Waits for a message starting with head and drops any other; the time left is clamped at zero so
// a negative wait is never passed. Returns nullopt once the reader gives no message.
std::optional<std::string> SocketClient::reply(std::string_view head,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto message = next_message(std::max(left, std::chrono::milliseconds{0}));
        if (!message || starts_with(message, head)) {
            return message;
        }
    }
}

bool SocketClient::closed_by_peer(std::chrono::milliseconds timeout) {
    return reader_.until_end(fd_.get(), timeout, true);
}

// One connection per request; nullopt when connect or send fails or no reply with head comes in
// time.
std::optional<std::string> exchange(const std::string& socket, std::string_view request,
                                    std::string_view head) {
    SocketClient client;
    if (!client.connect(socket) || !client.send(request)) {
        return std::nullopt;
    }
    return client.reply(head);
}

std::optional<std::string> status() {
    return exchange(paths::user_socket(), "STATUS\n\n", "STATUS\n");
}

bool status_shows(std::string_view line, std::chrono::milliseconds timeout) {
    return wait_until([&] { return has_line(status(), line); }, timeout);
}

// Asks STATUS about every 100 ms. done is checked before the limit, so at least one reply is
// always judged and a match after the limit still counts; slowest keeps the longest single STATUS
// round trip.
StatusWatch watch_status(const std::function<bool(const std::optional<std::string>&)>& done,
                         std::chrono::milliseconds limit) {
    StatusWatch watch;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto asked = std::chrono::steady_clock::now();
        watch.last = status();
        watch.slowest = std::max(watch.slowest, std::chrono::steady_clock::now() - asked);
        if (done(watch.last)) {
            watch.done = true;
            return watch;
        }
        if (std::chrono::steady_clock::now() > end) {
            return watch;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
}

// The script goes through add_escape_char, then the empty line ends the request.
std::string script_set_request(std::string_view script) {
    std::string request = "SCRIPT_SET\n";
    add_escape_char(script, request);
    return request + "\n\n";
}

// Strips the head and the closing empty line, then undoes the escaping; any other reply gives an
// empty string, the same as an empty script.
std::string script_of(const std::optional<std::string>& script_get_reply) {
    constexpr std::string_view kHead = "SCRIPT_GET\n";
    std::string script;
    if (starts_with(script_get_reply, kHead) && script_get_reply->ends_with("\n\n")) {
        const std::string_view reply = *script_get_reply;
        remove_escape_char(reply.substr(kHead.size(), reply.size() - kHead.size() - 2), script);
    }
    return script;
}

bool starts_with(const std::optional<std::string>& message, std::string_view head) {
    return message && message->starts_with(head);
}

// Needs a newline on both sides, so only whole lines match: state=3 does not match state=30, and
// the head line, with no newline before it, never does.
bool has_line(const std::optional<std::string>& message, std::string_view line) {
    return message && message->find("\n" + std::string{line} + "\n") != std::string::npos;
}

// Takes the first line whose key is exactly key; example: "STATUS\nmodel_name=Good\n\n" with key
// model_name gives "Good". With no newline after the value, find gives npos and substr takes the
// rest.
std::optional<std::string> line_value(const std::optional<std::string>& message,
                                      std::string_view key) {
    if (!message) {
        return std::nullopt;
    }
    const std::string prefix = "\n" + std::string{key} + "=";
    const std::size_t at = message->find(prefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t start = at + prefix.size();
    return message->substr(start, message->find('\n', start) - start);
}

Upssim::~Upssim() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The pipe's read end becomes the simulator's stdin and is closed here when child_in leaves scope;
// the write end stays in input_ for send. argv is program, options, profile, dir, and the call
// returns once the simulator's socket exists.
bool Upssim::start(const std::string& program, const std::string& profile, const std::string& dir,
                   const std::vector<std::string>& options) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    runloop::UniqueFd child_in{in[0]};
    input_.reset(in[1]);
    dir_ = dir;
    // The option after --name becomes the name; a --name given last is ignored.
    const auto name = std::find(options.begin(), options.end(), "--name");
    if (name != options.end() && name + 1 != options.end()) {
        name_ = *(name + 1);
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {profile, dir});
    const auto pid = runloop::spawn_process(argv, {.stdin_fd = child_in.get()});
    if (!pid) {
        return false;
    }
    pid_ = *pid;
    return wait_until([&] { return plugged_in(); });
}

bool Upssim::plugged_in() const {
    struct stat st {};
    return ::stat(socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A single write; true only when all of lines went in at once.
bool Upssim::send(std::string_view lines) {
    return ::write(input_.get(), lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
}

// Each step waits for the one before: the socket must vanish after unplug before plug is sent, and
// reappear before this returns.
bool Upssim::replug_after(std::string_view lines) {
    return send(lines) && send("unplug\n") && wait_until([&] { return !plugged_in(); }) &&
           send("plug\n") && wait_until([&] { return plugged_in(); });
}

// Two set lines, the first carrying rating_watts and the second load_percent.
bool Upssim::draw(int rating_watts, int load_percent) {
    return send("set 0x84:0x04/0x84:0x1C/0x84:0x44 " + std::to_string(rating_watts) +
                "\nset 0x84:0x04/0x84:0x1C/0x84:0x35 " + std::to_string(load_percent) + "\n");
}

// Sums the twelve month values of every watthistoryYYYY.plist in the configuration directory; with
// no such file the sum is 0. One that fails to load or lacks a dictionary root with version 1.0,
// an 8-character date and 12 months makes the whole result nullopt; a month that is no integer
// counts 0.
std::optional<std::int64_t> stored_watt_hours() {
    constexpr std::string_view kStem = "watthistory";
    constexpr std::string_view kExtension = ".plist";
    std::int64_t total = 0;
    for (const std::string& name : files_named(paths::config_dir(), kStem)) {
        // Only "watthistoryYYYY.plist": not a temporary file, nor one moved aside.
        if (name.size() != kStem.size() + 4 + kExtension.size() || !name.ends_with(kExtension)) {
            continue;
        }
        const std::string year = name.substr(kStem.size(), 4);
        plist::Plist history;
        if (plist::load_file(paths::config_dir() + "/" + name, history, std::size_t{4} << 20) !=
            plist::load_status::ok) {
            return std::nullopt;
        }
        const plist::Node root = history.node();
        const plist::Node months = root.get(year);
        if (!root.is_dict() || root.get("version").string() != "1.0" ||
            root.get("date").string().value_or("").size() != 8 || months.size() != 12) {
            return std::nullopt;
        }
        for (std::size_t m = 0; m < months.size(); ++m) {
            total += months.at(m).integer().value_or(0);
        }
    }
    return total;
}

std::optional<std::string> history_date() {
    plist::Plist history;
    if (plist::load_file(paths::watt_history_file(current_year()), history, std::size_t{4} << 20) !=
        plist::load_status::ok) {
        return std::nullopt;
    }
    return history.node().get("date").string();
}

// Entries whose name starts with stem, in directory order; an empty stem takes all. The error_code
// form gives an empty list for a directory that cannot be opened instead of throwing.
std::vector<std::string> files_named(const std::string& dir, std::string_view stem) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(stem)) {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<std::string> file_text(const std::string& path) {
    std::string text;
    // Reads at most 16 MiB; nullopt where read_file fails.
    if (!fs::read_file(path, text, std::size_t{16} << 20)) {
        return std::nullopt;
    }
    return text;
}

int current_year() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts years from 1900.
    return local.tm_year + 1900;
}

}  // namespace valmon::e2e
