#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "daemon/src/setup.h"

namespace valmond {

// Kinds of push.
enum notice_kind : int {
    NOTICE_STATUS = 1,
    NOTICE_CONFIG = 2,
    NOTICE_ENERGY = 3,
};

// The writers' modes: the reply to a request, or the push of the same message.
enum message_mode : int {
    MODE_REPLY = 0,
    MODE_PUSH = 1,
};

// The handler a request is given to.
enum class request_kind {
    none,  // refused or unknown: no reply
    script_get,
    script_set,
    config,
    status,
    status_push,
    config_push,
    setup,
    setup_mute,  // a SETUP from the user socket: only the alarm may be muted
    version,
    energy,
    energy_push,
};

// Which handler answers a request text arriving with these rights. The text is searched for
// each request's marker in a fixed order and the first found decides, wherever it stands.
request_kind route_request(std::string_view request, bool privileged);

// Dispatches one complete request (a text ending with its empty line) with the rights of its
// channel; the reply, if any, is appended to `response`. False when refused, unknown or failed.
bool ipc_process_request(std::string& request, std::string& response, bool privileged);
// The same, for a channel that can wait: a SETUP that asked the UPS for writes is answered once
// the UPS has answered them, through `later` on the loop, and nullopt is returned. Every other
// request is answered at once, as ipc_process_request answers it.
std::optional<bool> ipc_process_request_or_later(std::string& request, std::string& response,
                                                 bool privileged, later_reply later);
// Appends the text of one push. False only when the push text cannot be built.
bool ipc_process_push(int kind, std::string& response);
// Delivers one push: to the pipe in alone mode, else to the socket clients.
bool onnotice_changed(int kind);

}  // namespace valmond
