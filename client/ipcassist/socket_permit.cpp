/*
 * Allows every socket unless the process runs for another user, in which case only the privileged
 * socket is allowed.
 */
#include "client/ipcassist/socket_permit.h"

#include "platform/auth/authorization.h"
#include "platform/paths/paths.h"

namespace valpipe {

std::optional<std::string> socket_refusal(std::string_view socket) {
    const std::string privileged = valmon::paths::privileged_socket();
    if (!valmon::auth::running_for_another_user() || socket == privileged) {
        return std::nullopt;
    }
    return "run as root for another user, valpipe connects only to " + privileged;
}

}  // namespace valpipe
