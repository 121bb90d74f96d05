/*
 * Helpers the end-to-end tests share to look at the daemon from outside: files under the temporary
 * root, log lines with their stamps stripped, blocked signals read from /proc, exit status and the
 * processes running a given program file. They only poll and read, except wait_exit, which kills a
 * child that outlives its time-out so none is left behind.
 */
#include "tests/e2e/daemon_harness.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "tests/support/files.h"

namespace valmon::e2e {

namespace fs = std::filesystem;
using test_support::read_lines;

TempRoot::TempRoot()
    : ScopedRoot("valmon-e2e", {"/var/log", "/var/run", "/etc", "/var/lib/valmond"}) {}

std::vector<std::string> TempRoot::files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(path())) {
        // Everything but directories is listed, sockets included.
        if (!entry.is_directory()) {
            out.push_back(fs::relative(entry.path(), path()).string());
        }
    }
    return out;
}

namespace {

// "2026/12/13 19:18:12 PM": the stamp's shape, digit by digit.
bool has_stamp(const std::string& line) {
    // 'd' stands for any digit, 'x' for A or P, and every other character must match exactly.
    static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd xM";
    if (line.size() < kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = line[i];
        const bool ok = kShape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                        : kShape[i] == 'x' ? (c == 'A' || c == 'P')
                                           : c == kShape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> log_messages(const std::string& log_path) {
    // kShape's length: 22 characters in all.
    constexpr std::size_t kStampLength = 22;
    std::vector<std::string> messages;
    for (const auto& line : read_lines(log_path)) {
        // A line without a stamp is marked, so an exact comparison against an expected message
        // fails on it.
        messages.push_back(has_stamp(line) ? line.substr(kStampLength) : "<no stamp> " + line);
    }
    return messages;
}

std::size_t times_logged(const std::string& log_path, std::string_view message) {
    const auto messages = log_messages(log_path);
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

bool signal_blocked(pid_t pid, int signo) {
    for (const auto& line : read_lines("/proc/" + std::to_string(pid) + "/status")) {
        if (line.rfind("SigBlk:", 0) == 0) {
            // SigBlk is a hex mask in which bit n - 1 stands for signal n; SIGTERM, 15 on Linux,
            // is bit 14.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signo - 1)) & 1u;
        }
    }
    // No SigBlk line was read, for example when the process has already gone.
    return false;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; only a return equal to pid means it
    // was reaped and status is filled in.
    const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The blocking waitpid above reaps the killed child, so no zombie is left.
        return std::nullopt;
    }
    return status;
}

std::vector<pid_t> pids_running(const std::string& path) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit entries in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code ec;
        // With ec, an exe link that cannot be read or belongs to a process that ended yields an
        // empty path, which never matches.
        if (fs::read_symlink(entry.path() / "exe", ec) == path) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

}  // namespace valmon::e2e
