/*
 * Before the application object exists, ignores SIGPIPE and points XDG_RUNTIME_DIR and
 * XDG_CONFIG_HOME at the environment's own temporary directories.
 */
#include "client/halvex/tests/runtime/runtime_test_main.h"

#include <signal.h>

#include <cstdlib>

namespace valmon::halvex::test {

RuntimeTestEnvironment::RuntimeTestEnvironment() {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
}

}  // namespace valmon::halvex::test
