#pragma once

#include <sys/types.h>

#include <optional>

// The process group of the hook script that runs, recorded in the run directory: a daemon that
// was killed cannot end its script, and the one started after it must not run a second copy
// beside it.
namespace valmond {

// Notes the group that a script just started leads.
void record_hook_script_group(pid_t pgid);
// The script has ended, or was ended.
void forget_hook_script_group();
// At start: the group of a script that an earlier daemon left running, when its leader is still
// that very process (a pid used again since names another, which is left alone). The record is
// gone afterwards.
std::optional<pid_t> take_leftover_hook_script_group();

}  // namespace valmond
