#include "daemon/src/script.h"

namespace valmond {

// Placeholders until the hook script is served: no reply.
bool get_script_content(std::string& /*response*/) {
    return false;
}

bool set_script_content(std::string& /*request*/, std::string& /*response*/) {
    return false;
}

}  // namespace valmond
