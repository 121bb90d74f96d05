/*
 * Keeps the running hook script's process group in one small file in the run directory, together
 * with its leader's start time and the boot id. Recording writes that line atomically with mode
 * 0600. The check at start reads it back and trusts the group only while the same leader of the
 * same boot still runs. Both forget calls remove the file, and the second also removes what an
 * interrupted write left.
 */
#include "daemon/src/hook_script_group.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process_group.h"

namespace valmond {
namespace {

// "<group> <leader's start time> <boot id>\n": the group's number alone could since name
// another process.
struct group_record {
    pid_t pgid{-1};
    std::uint64_t start_time{0};
    std::string boot_id;
};

constexpr std::size_t kMaxRecordSize = 128;

std::optional<group_record> read_record() {
    std::string text;
    // Only a file the daemon wrote counts: a link could name any record.
    if (valmon::fs::read_regular_file(valmon::paths::hook_script_group(), text, kMaxRecordSize,
                                      valmon::fs::links::refuse) != valmon::fs::read_result::ok) {
        return std::nullopt;
    }
    std::istringstream in{text};
    group_record record;
    std::string rest;
    // Exactly three fields: "12 345 abc" parses, while "12 345 abc x" leaves a fourth token and
    // fails, as does any group number of 1 or below.
    if (!(in >> record.pgid >> record.start_time >> record.boot_id) || in >> rest ||
        record.pgid <= 1) {
        return std::nullopt;
    }
    return record;
}

bool leader_still_runs(const group_record& record) {
    const auto boot = valmon::runloop::boot_id();
    const auto leader = valmon::runloop::read_process_stat(record.pgid);
    // A reboot changes the boot id; a pid taken again has another start time or group; a zombie
    // leader has already ended.
    return boot && *boot == record.boot_id && leader && leader->state != 'Z' &&
           leader->pgrp == record.pgid && leader->start_time == record.start_time;
}

}  // namespace

std::optional<std::string> record_hook_script_group(pid_t pgid) {
    const auto boot = valmon::runloop::boot_id();
    if (!boot) {
        return "the boot id cannot be read";
    }
    const auto leader = valmon::runloop::read_process_stat(pgid);
    if (!leader) {
        return "the script's process cannot be read";
    }
    const std::string record =
        std::to_string(pgid) + " " + std::to_string(leader->start_time) + " " + *boot + "\n";
    if (!valmon::fs::write_file_atomically(valmon::paths::hook_script_group(), record, 0600)) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

void forget_hook_script_group() {
    std::error_code ec;
    std::filesystem::remove(valmon::paths::hook_script_group(), ec);
}

std::optional<pid_t> leftover_hook_script_group() {
    const auto record = read_record();
    if (!record || !leader_still_runs(*record)) {
        return std::nullopt;
    }
    return record->pgid;
}

void forget_leftover_hook_script_group() {
    forget_hook_script_group();
    // The lambda picks the interrupted writes by the record's file name alone.
    valmon::fs::remove_interrupted_writes(valmon::paths::run_dir(), [](std::string_view name) {
        return name == std::filesystem::path(valmon::paths::hook_script_group()).filename();
    });
}

}  // namespace valmond
