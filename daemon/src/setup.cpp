#include "daemon/src/setup.h"

namespace valmond {

// Placeholder until SETUP is built: no change, no reply.
bool get_setup_result(std::string& /*request*/, std::string& /*response*/) {
    return false;
}

}  // namespace valmond
