#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/message_framing.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/unique_fd.h"

namespace valmond {

// Slots for each socket: root always finds its own, whatever users hold.
inline constexpr std::size_t kMaxClients = 10;
// The user socket is open to every local user: one of them holds at most this many of its slots,
// so idle connections of one user never lock the others out. Root's connections to it have
// slots of their own beside the users' kMaxClients, this many too.
inline constexpr std::size_t kMaxClientsPerUser = 4;
// A client that does not read what it asked for: reading from it pauses while more than this
// waits for it, and it is dropped once more than kClientDropAbove waits.
inline constexpr std::size_t kClientPauseAbove = 256 * 1024;
inline constexpr std::size_t kClientDropAbove = 4 * 1024 * 1024;

// One accepted connection.
struct client_record {
    bool privileged{false};  // accepted on the privileged socket
    uid_t uid{0};            // the peer's, as the kernel recorded it at connect
    // When the peer was last heard from (connected or sent bytes), in the order of the table's
    // events: the one heard from least recently is idle longest.
    std::uint64_t last_heard{0};
    // Names this connection for good: a reply that comes later finds its client by it, since a
    // descriptor may by then belong to another connection.
    std::uint64_t serial{0};
    // A reply is on its way (it waits for the UPS): what the peer sent next stays queued, and
    // reading pauses, until the reply is queued for sending.
    bool awaiting_reply{false};
    valmon::runloop::UniqueFd fd;
    valmon::runloop::SourceId runloop_src_ref{valmon::runloop::kNoSource};
    bool request_result{true};  // of the last dispatch; kept, not read
    // Output is due: a reply, or for user-socket clients the pushes. Cleared once all is sent.
    bool send_pending{false};
    valmon::MessageFramer request_data_ref{valmon::kMaxRequestSize};
    std::string response_data_ref;  // written as the socket takes it
    // The peer has sent its last byte: what is queued is sent, then the connection is closed.
    bool read_closed{false};
    // A script request whose end may still grow by a newline waits for its next byte until this
    // timer fires; then, or once the peer is done, it is taken as it is.
    valmon::runloop::SourceId end_wait_timer{valmon::runloop::kNoSource};
    bool end_wait_over{false};
};

// The table of client connections. Its callbacks run on the daemon loop.
void client_init();
void client_cleanup();
// True when every slot for clients of that socket is taken (on the user socket, the users' slots
// beside root's own).
bool client_check_full(bool privileged);
std::size_t client_count();
// The user id of a connected peer, from the kernel; nullopt when it cannot be had.
std::optional<uid_t> client_peer_uid(int fd);
// Takes over a connection accepted on `listen_fd`. Peers that have closed hold no slot. On the
// user socket a user below its share still gets in when the users' slots are all taken: the
// user holding the most gives up its connection idle longest. False (and the connection closed)
// when its peer's user holds its share already, when no slot can be had, or when it cannot be
// watched.
bool client_add(valmon::runloop::UniqueFd fd, int listen_fd);
bool client_remove(int fd);
void client_remove_by_id(std::size_t slot);
// The client with that descriptor; nullptr when none.
client_record* client_match(int fd);

void client_socket_callback(int fd, unsigned events);
void socket_data_callback(int fd);
void socket_write_callback(int fd);
// Dispatches every whole request gathered; false when the client is gone (or was dropped).
bool client_process_asking(int fd);
// The reply that client `serial` waited for: queued for sending as any reply, then the requests
// queued behind it are answered. Dropped when the client is gone.
void client_take_later_reply(std::uint64_t serial, std::string_view reply, bool result);
// Sends what the socket takes of the queued text; false when the client is gone.
bool client_process_reply(int fd);
// Every user-socket client becomes due for output (pushes reach them all).
void client_process_reply_all(bool flag);
// Builds one push and queues it on every client that is due.
bool client_process_notice_item(int kind);

}  // namespace valmond
