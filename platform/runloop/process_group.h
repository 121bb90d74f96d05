#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Process groups as a service manager sees them: who belongs, whether they still run, and ending
// them all. Everything is read from /proc.
namespace valmon::runloop {

// What /proc tells of one process.
struct ProcessStat {
    char state{'?'};              // 'Z': it has ended and waits to be reaped
    pid_t pgrp{-1};               // its process group
    std::uint64_t start_time{0};  // clock ticks after boot: with the pid, the process itself
};

// The text of /proc/PID/stat read; nullopt when it is malformed.
std::optional<ProcessStat> parse_process_stat(std::string_view stat);
// nullopt when there is no such process.
std::optional<ProcessStat> read_process_stat(pid_t pid);

// This boot's identity; start times mean nothing across boots.
std::optional<std::string> boot_id();

// True while a member of the group has not ended (zombies have).
bool process_group_running(pid_t pgid);

// Polls until no member of the group runs; false when one still did at the time-out.
bool wait_for_group_end(pid_t pgid, std::chrono::milliseconds timeout);

// True for a group that end_process_group() signals: neither 0, nor 1, nor the caller's own.
bool foreign_process_group(pid_t pgid);

// SIGTERM to the whole group, up to `grace` for it to end, then SIGKILL to what is left. Never
// for a group that is not foreign_process_group(). False when something had to be killed.
bool end_process_group(pid_t pgid, std::chrono::milliseconds grace);

}  // namespace valmon::runloop
