#include "daemon/src/energy.h"

namespace valmond {

// Placeholder until the watt-hour history is served: no reply.
bool get_energy_response(const std::string& /*request*/, std::string& /*response*/, int /*mode*/) {
    return false;
}

}  // namespace valmond
