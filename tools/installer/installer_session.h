#pragma once

#include <functional>

namespace valmon::installer {

// Runs `work` in a child process in a session of its own, so that it outlives whoever started
// the installer (the window may be quit, and kill its child, while the system is half done).
// This process stays as its front: it copies the child's output to its standard error, passes
// SIGTERM, SIGINT and SIGHUP on, and exits as the child did. The child's output goes through a
// pipe that the child also holds open, so writing to it never fails once the front is gone.
int run_in_own_session(const std::function<int()>& work);

}  // namespace valmon::installer
