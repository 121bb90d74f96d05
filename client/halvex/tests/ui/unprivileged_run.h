#pragma once

#include <sys/types.h>

namespace valmon::halvex::test {

// The user the run below becomes.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Runs this test program again, and waits for it, as an unprivileged user in a session of its
// own whose controlling terminal is a fresh pseudo-terminal: so the window takes the path a
// user's window takes, and a child of it that kept a terminal would have this one. Files that
// root prepared beforehand stay root's. The run's exit status.
int run_unprivileged_with_terminal(char** argv);

}  // namespace valmon::halvex::test
