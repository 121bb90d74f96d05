/*
 * Routes each IPC request text to the handler that answers it, and builds and delivers push texts.
 * route_request scans kDispatchTable in order for the first marker found anywhere in the text.
 * admitted then checks that row against the channel's rights, and answer calls the matching
 * writer, which appends its reply to response. An unprivileged SETUP is honoured only as a mute,
 * rebuilt from a fixed text. Pushes are built by ipc_process_push and delivered by
 * onnotice_changed, which picks the pipe or the socket clients by run mode.
 */
#include "daemon/src/protocol.h"

#include <array>
#include <utility>

#include "daemon/src/client.h"
#include "daemon/src/config_response.h"
#include "daemon/src/energy.h"
#include "daemon/src/pipeipc.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/script.h"
#include "daemon/src/setup.h"
#include "daemon/src/status_response.h"

namespace valmond {
namespace {

// Who may send a request on which channel.
enum class rights {
    anyone,
    privileged_only,
    // The user socket may only mute the alarm: nothing else of its SETUP is applied.
    mute_only,
};

// One routing row: the substring that identifies a request, the handler kind it leads to, and who
// may send it.
struct dispatch_row {
    std::string_view marker;
    request_kind kind;
    rights allowed;
};

// No marker hides a later one: "STATUS_PUSH\n\n" does not contain "STATUS\n\n", nor does
// "CONFIG_PUSH\n\n" contain "CONFIG\n\n", nor "ENERGY_PUSH\n" "ENERGY\n".
constexpr std::array<dispatch_row, 10> kDispatchTable{{
    {"SCRIPT_GET\n", request_kind::script_get, rights::privileged_only},
    {"SCRIPT_SET\n", request_kind::script_set, rights::privileged_only},
    {"CONFIG\n\n", request_kind::config, rights::anyone},
    {"STATUS\n\n", request_kind::status, rights::anyone},
    {"STATUS_PUSH\n\n", request_kind::status_push, rights::anyone},
    {"CONFIG_PUSH\n\n", request_kind::config_push, rights::anyone},
    {"SETUP\n", request_kind::setup, rights::mute_only},
    {"VERSION\n", request_kind::version, rights::anyone},
    {"ENERGY\n", request_kind::energy, rights::anyone},
    {"ENERGY_PUSH\n", request_kind::energy_push, rights::anyone},
}};

// The body line an unprivileged SETUP must hold to be honoured; it is searched anywhere in the
// text, so "SETUP\nfoo=1\nalarm=mute\n\n" qualifies.
constexpr std::string_view kMuteLine = "alarm=mute\n";
// The whole request handed to get_setup_result for a mute: the name line, the mute line, and the
// closing empty line.
constexpr std::string_view kMuteRequest = "SETUP\nalarm=mute\n\n";

// A text naming both script requests is the one whose name comes first.
request_kind script_kind(std::string_view request) {
    // Both names are searched without their newline. For example, "SCRIPT_GET\n...SCRIPT_SET" has
    // get at 0, before set, so it is script_get. With no SCRIPT_SET at all, get wins.
    const std::size_t set = request.find("SCRIPT_SET");
    const std::size_t get = request.find("SCRIPT_GET");
    return set == std::string_view::npos || (get != std::string_view::npos && get < set)
               ? request_kind::script_get
               : request_kind::script_set;
}

// A privileged channel gets every row's handler. Otherwise, anyone rows pass, a mute_only row
// passes as setup_mute only when the text holds the mute line, and every other row becomes none.
request_kind admitted(const dispatch_row& row, std::string_view request, bool privileged) {
    if (privileged || row.allowed == rights::anyone) {
        return row.kind;
    }
    if (row.allowed == rights::mute_only && request.find(kMuteLine) != std::string_view::npos) {
        return request_kind::setup_mute;
    }
    return request_kind::none;
}

// Each writer's return is passed on as the request's success. Only get_setup_result can yield
// nullopt, when its reply waits for the UPS. none appends nothing and gives false.
std::optional<bool> answer(request_kind kind, std::string& request, std::string& response,
                           later_reply later) {
    switch (kind) {
        case request_kind::script_get:
            return get_script_content(response);
        case request_kind::script_set:
            return set_script_content(request, response);
        case request_kind::config:
            return get_daemon_config(response, MODE_REPLY);
        case request_kind::status:
            return get_status_response(response, MODE_REPLY);
        case request_kind::status_push:
            return get_status_response(response, MODE_PUSH);
        case request_kind::config_push:
            return get_daemon_config(response, MODE_PUSH);
        case request_kind::setup:
            return get_setup_result(request, response, std::move(later));
        case request_kind::setup_mute: {
            // Rebuilt as the mute line alone, so no other line of the user's text is applied.
            std::string mute{kMuteRequest};
            return get_setup_result(mute, response, std::move(later));
        }
        case request_kind::version:
            return get_daemon_version(request, response);
        case request_kind::energy:
            return get_energy_response(request, response, MODE_REPLY);
        case request_kind::energy_push:
            return get_energy_response(request, response, MODE_PUSH);
        case request_kind::none:
            break;
    }
    return false;
}

}  // namespace

// A refused row still ends the search with none; later rows are not tried.
request_kind route_request(std::string_view request, bool privileged) {
    for (const dispatch_row& row : kDispatchTable) {
        if (request.find(row.marker) == std::string_view::npos) {
            continue;
        }
        const request_kind kind = admitted(row, request, privileged);
        // For a script row, the table's kind is replaced by whichever script name comes first in
        // the text. An unprivileged refusal has already become none, which is not a script kind,
        // so it is kept.
        const bool script = kind == request_kind::script_get || kind == request_kind::script_set;
        return script ? script_kind(request) : kind;
    }
    return request_kind::none;
}

bool ipc_process_request(std::string& request, std::string& response, bool privileged) {
    // An empty later_reply means a SETUP that waits for the UPS gets no reply at all, and its
    // nullopt is read as false.
    return ipc_process_request_or_later(request, response, privileged, {}).value_or(false);
}

std::optional<bool> ipc_process_request_or_later(std::string& request, std::string& response,
                                                 bool privileged, later_reply later) {
    // An empty text counts as handled, with nothing appended and no routing.
    if (request.empty()) {
        return true;
    }
    return answer(route_request(request, privileged), request, response, std::move(later));
}

bool ipc_process_push(int kind, std::string& response) {
    switch (kind) {
        case NOTICE_STATUS:
            return get_status_response(response, MODE_PUSH);
        case NOTICE_CONFIG:
            return get_daemon_config(response, MODE_PUSH);
        case NOTICE_ENERGY:
            // The energy writer takes a request text; a push has none, so an empty one is passed.
            return get_energy_response(std::string{}, response, MODE_PUSH);
        // An unknown kind appends nothing and still reports success.
        default:
            return true;
    }
}

bool onnotice_changed(int kind) {
    // In alone mode, the single application on the pipe receives the push. Otherwise
    // client_process_reply_all(true) runs first, and then the notice is handed to the socket
    // clients.
    if (is_alone_mode()) {
        return pipeipc_process_notice_item(kind);
    }
    client_process_reply_all(true);
    return client_process_notice_item(kind);
}

}  // namespace valmond
