#pragma once

#include <string>
#include <vector>

#include "platform/runloop/unique_fd.h"

// The hook script as the shutdown runs it: opened once, checked on what was opened, and run
// from that descriptor, so that no file put at its path after the check is run as root.
namespace valmond {

enum class hook_script_state {
    missing,     // no script: nothing to run
    refused,     // someone other than root could have changed it or its directory
    unrunnable,  // something is there that cannot be run as a script: `reason` says what
    ready,
};

struct opened_hook_script {
    hook_script_state state{hook_script_state::missing};
    valmon::runloop::UniqueFd fd;  // the script, open for reading; valid when ready
    // Runs the script through the descriptor handed to it (valmon::runloop::kPassedFd).
    std::vector<std::string> argv;
    std::string reason;  // why it cannot be run, when unrunnable
};

opened_hook_script open_hook_script();

// Why the ready `script` could not be started, from what its start failed on: the script's own
// mode, its "#!" line and the interpreter that line names; `error` when none of them explains it.
std::string hook_script_start_failure(const opened_hook_script& script, int error);

}  // namespace valmond
