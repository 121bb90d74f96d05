#include "platform/runloop/process_group.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace valmon::runloop {
namespace {

// Fields after the command's closing parenthesis, counted from the state.
constexpr int kPgrpField = 2;
constexpr int kStartTimeField = 19;

template <typename T>
bool parse_number(const std::string& text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool any_member(pid_t pgid) {
    return ::kill(-pgid, 0) == 0 || errno != ESRCH;
}

void pause_briefly() {
    const struct timespec pause { 0, 10'000'000 };
    ::nanosleep(&pause, nullptr);
}

}  // namespace

// The command name may hold anything, parentheses and spaces included: the fields start after
// its last ")".
std::optional<ProcessStat> parse_process_stat(std::string_view line) {
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields{std::string{line.substr(close + 1)}};
    ProcessStat stat;
    std::string field;
    for (int i = 0; i <= kStartTimeField && fields >> field; ++i) {
        if (i == 0) {
            stat.state = field.front();
        } else if (i == kPgrpField && !parse_number(field, stat.pgrp)) {
            return std::nullopt;
        } else if (i == kStartTimeField) {
            return parse_number(field, stat.start_time) ? std::optional{stat} : std::nullopt;
        }
    }
    return std::nullopt;
}

bool wait_for_group_end(pid_t pgid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_group_running(pgid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pause_briefly();
    }
    return true;
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
    std::ifstream in{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if (pid <= 0 || !std::getline(in, line)) {
        return std::nullopt;
    }
    return parse_process_stat(line);
}

std::optional<std::string> boot_id() {
    std::ifstream in{"/proc/sys/kernel/random/boot_id"};
    std::string id;
    if (!std::getline(in, id) || id.empty()) {
        return std::nullopt;
    }
    return id;
}

bool process_group_running(pid_t pgid) {
    if (!any_member(pgid)) {
        return false;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it{"/proc", ec}, end; !ec && it != end;
         it.increment(ec)) {
        pid_t pid = 0;
        if (!parse_number(it->path().filename().string(), pid)) {
            continue;  // not a process
        }
        const auto stat = read_process_stat(pid);
        if (stat && stat->pgrp == pgid && stat->state != 'Z' && stat->state != 'X') {
            return true;
        }
    }
    return false;
}

bool foreign_process_group(pid_t pgid) {
    // A negated 1 or 0 reaches every process, or our own group.
    return pgid > 1 && pgid != ::getpgrp();
}

bool end_process_group(pid_t pgid, std::chrono::milliseconds grace) {
    if (!foreign_process_group(pgid)) {
        return true;
    }
    ::kill(-pgid, SIGTERM);
    ::kill(-pgid, SIGCONT);  // a stopped member could not act on it
    if (wait_for_group_end(pgid, grace)) {
        return true;
    }
    ::kill(-pgid, SIGKILL);
    // Each member dies as it is next scheduled: the caller may count on them being gone.
    wait_for_group_end(pgid, std::chrono::seconds{1});
    return false;
}

}  // namespace valmon::runloop
