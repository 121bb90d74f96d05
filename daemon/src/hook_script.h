#pragma once

#include <string>
#include <vector>

#include "platform/runloop/unique_fd.h"

// The hook script as the shutdown runs it: opened once, checked on what was opened, and run
// from that descriptor, so that no file put at its path after the check is run as root.
namespace valmond {

enum class hook_script_state {
    missing,  // no script: nothing to run
    refused,  // someone other than root could have changed it or its directory
    ready,
};

struct opened_hook_script {
    hook_script_state state{hook_script_state::missing};
    valmon::runloop::UniqueFd fd;  // the script, open for reading; valid when ready
    // Runs the script through the descriptor handed to it (valmon::runloop::kPassedFd).
    std::vector<std::string> argv;
};

opened_hook_script open_hook_script();

// Why the script handed as `script_fd` could not be started, from the error its start gave.
std::string hook_script_start_failure(int script_fd, int error);

}  // namespace valmond
