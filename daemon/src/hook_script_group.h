#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The process group of the hook script that runs, recorded in the run directory: a daemon that
// was killed cannot end its script, and the one started after it must not run a second copy
// beside it.
namespace valmond {

// Notes the group that a script about to start leads; nullopt once noted, else why not.
std::optional<std::string> record_hook_script_group(pid_t pgid);
// The script has ended, or was ended.
void forget_hook_script_group();
// At start: the group of a script that an earlier daemon left running, when its leader is still
// that very process (a pid used again since names another, which is left alone). The record
// stays until forget_leftover_hook_script_group(), so that it outlives a daemon stopped before
// the group is gone.
std::optional<pid_t> leftover_hook_script_group();
// Drops the earlier daemon's record, and what an interrupted write of it left.
void forget_leftover_hook_script_group();

}  // namespace valmond
