#include "daemon/src/hook_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/hook_script_group.h"
#include "daemon/src/log.h"
#include "platform/runloop/process_group.h"

namespace valmond {
namespace {

using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;

struct hook_run {
    std::uint64_t number{0};
    pid_t pid{-1};
    bool recorded{false};  // what stands at the record's path otherwise is not the daemon's
    SourceId overdue_timer{kNoSource};
    std::function<void()> then;
};

std::optional<hook_run> g_hook_run;
std::uint64_t g_hook_runs = 0;  // tells a run from the one that an ended script belonged to

// What a service manager would give a script that it stops before it kills it.
constexpr std::chrono::seconds kStopGrace{5};

void finish(std::uint64_t number) {
    if (!g_hook_run || g_hook_run->number != number) {
        return;  // the end of a script already given up on
    }
    const std::function<void()> then = std::move(g_hook_run->then);
    const bool recorded = g_hook_run->recorded;
    daemon_loop().remove(g_hook_run->overdue_timer);
    g_hook_run.reset();
    if (recorded) {
        forget_hook_script_group();
    }
    then();
}

// Before the script can run, so that a restart always finds it; one that cannot be recorded
// runs all the same.
bool record_group(pid_t pgid) {
    if (const auto failure = record_hook_script_group(pgid)) {
        record_log("\tThe shutdown script cannot be recorded in the run directory (" + *failure +
                   "): it runs all the same.\n");
        return false;
    }
    return true;
}

// Its outcome changes nothing, but a script that failed should not go unnoticed.
void log_failure_status(int wait_status) {
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0) {
        record_log("\tThe shutdown script ended with status " +
                   std::to_string(WEXITSTATUS(wait_status)) + ".\n");
    } else if (WIFSIGNALED(wait_status)) {
        record_log("\tThe shutdown script was ended by signal " +
                   std::to_string(WTERMSIG(wait_status)) + ".\n");
    }
}

void ended(std::uint64_t number, int wait_status) {
    if (g_hook_run && g_hook_run->number == number) {
        log_failure_status(wait_status);
    }
    finish(number);
}

void overdue(std::uint64_t number, std::chrono::seconds bound) {
    if (!g_hook_run || g_hook_run->number != number) {
        return;
    }
    g_hook_run->overdue_timer = kNoSource;  // a one-shot timer is gone once it fired
    // The whole group: what the script started must not outlive it either.
    ::kill(-g_hook_run->pid, SIGKILL);
    record_log("\tThe shutdown script has not ended in " + std::to_string(bound.count()) +
               " seconds: it is ended.\n");
    record_log("\tThe computer is shut down without the script.\n");
    finish(number);
}

}  // namespace

bool start_hook_script(const std::vector<std::string>& argv, int script_fd,
                       std::chrono::seconds bound, std::function<void()> then) {
    if (g_hook_run) {
        return false;
    }
    auto& loop = daemon_loop();
    const std::uint64_t number = ++g_hook_runs;
    bool recorded = false;
    const valmon::runloop::SpawnOptions options{
        .passed_fd = script_fd, .own_process_group = true, .before_start = [&recorded](pid_t pgid) {
            recorded = record_group(pgid);
        }};
    const auto pid =
        loop.spawn(argv, options, [number](int wait_status) { ended(number, wait_status); });
    if (!pid) {
        const int error = errno;  // the caller says why
        if (recorded) {
            forget_hook_script_group();  // its group is gone: the child was reaped
        }
        errno = error;
        return false;
    }
    g_hook_run = hook_run{number, *pid, recorded, kNoSource, std::move(then)};
    g_hook_run->overdue_timer = loop.add_timer(bound, valmon::runloop::Duration::zero(),
                                               [number, bound] { overdue(number, bound); });
    return true;
}

void end_hook_script_at_stop() {
    if (!g_hook_run) {
        return;
    }
    const pid_t pgid = g_hook_run->pid;
    if (valmon::runloop::process_group_running(pgid)) {
        record_log("\tThe daemon stops: the shutdown script and what it started are ended.\n");
        valmon::runloop::end_process_group(pgid, kStopGrace);
    }
    const bool recorded = g_hook_run->recorded;
    daemon_loop().remove(g_hook_run->overdue_timer);
    g_hook_run.reset();  // a daemon that stops does not shut the computer down
    // What even SIGKILL has not ended yet is left for the next daemon to find.
    if (recorded && !valmon::runloop::process_group_running(pgid)) {
        forget_hook_script_group();
    }
}

void end_leftover_hook_script() {
    const auto pgid = leftover_hook_script_group();
    if (pgid && valmon::runloop::foreign_process_group(*pgid)) {
        record_log("\tA shutdown script left running by an earlier daemon is ended.\n");
        valmon::runloop::end_process_group(*pgid, kStopGrace);
        // A daemon stopped before the group is gone leaves the record to the next one.
        if (valmon::runloop::process_group_running(*pgid)) {
            return;
        }
    }
    forget_leftover_hook_script_group();
}

bool hook_script_running() {
    return g_hook_run.has_value();
}

void reset_hook_script_run() {
    g_hook_run.reset();
}

}  // namespace valmond
