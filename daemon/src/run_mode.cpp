/*
 * Holds the run-mode flag that set_alone_mode writes and is_alone_mode reads; it is false until
 * set.
 */
#include "daemon/src/run_mode.h"

namespace valmond {
namespace {
bool g_alone_mode = false;
}  // namespace

bool is_alone_mode() {
    return g_alone_mode;
}
void set_alone_mode(bool alone) {
    g_alone_mode = alone;
}

}  // namespace valmond
