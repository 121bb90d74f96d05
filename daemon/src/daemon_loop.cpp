#include "daemon/src/daemon_loop.h"

#include <cstdlib>

namespace valmond {
namespace {
valmon::runloop::RunLoop* g_loop = nullptr;
}  // namespace

valmon::runloop::RunLoop& daemon_loop() {
    if (g_loop == nullptr) {
        std::abort();  // a broken start-up order, not something input can cause
    }
    return *g_loop;
}

void set_daemon_loop(valmon::runloop::RunLoop* loop) {
    g_loop = loop;
}

valmon::runloop::RunLoop* daemon_loop_or_null() {
    return g_loop;
}

}  // namespace valmond
