/*
 * Finds this process's children by command name by reading the stat line of each /proc entry and
 * keeping those whose parent id is this process, and tells whether a child is gone by probing it
 * with signal 0.
 */
#include "client/halvex/tests/runtime/child_processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace valmon::halvex::test {

namespace {

struct proc_stat {
    pid_t pid{-1};
    std::string comm;
    pid_t ppid{-1};
};

// "/proc/PID/stat": "PID (COMM) STATE PPID ..."; COMM may itself hold ") ".
bool read_stat(const std::filesystem::path& dir, proc_stat& out) {
    std::ifstream in{dir / "stat"};
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    // The first '(' and the last ')' bound COMM, so "12 (a) b) S 7" gives comm "a) b", pid 12,
    // state S and ppid 7.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    out.comm = line.substr(open + 1, close - open - 1);
    std::istringstream{line.substr(0, open)} >> out.pid;
    std::istringstream rest{line.substr(close + 1)};
    char state = 0;
    return static_cast<bool>(rest >> state >> out.ppid);
}

}  // namespace

int children_named(std::string_view name) {
    return static_cast<int>(child_pids_named(name).size());
}

std::vector<pid_t> child_pids_named(std::string_view name) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        proc_stat stat;
        if (read_stat(entry.path(), stat) && stat.ppid == ::getpid() && stat.comm == name) {
            pids.push_back(stat.pid);
        }
    }
    return pids;
}

bool reaped(pid_t pid) {
    // ESRCH means no such process: a child that ended but is not yet reaped still exists, and so
    // it counts as not reaped.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

}  // namespace valmon::halvex::test
