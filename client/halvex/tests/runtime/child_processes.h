#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace valmon::halvex::test {

// Children of this process whose command name is `name`, counted or listed. A child that has
// ended stays on the list until it is reaped.
int children_named(std::string_view name);
std::vector<pid_t> child_pids_named(std::string_view name);

// True once `pid` (a child of this process) has ended and been reaped.
bool reaped(pid_t pid);

}  // namespace valmon::halvex::test
