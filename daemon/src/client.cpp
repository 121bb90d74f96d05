#include "daemon/src/client.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "common/script_limits.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/ipc.h"
#include "daemon/src/protocol.h"
#include "platform/runloop/fd_read.h"

namespace valmond {
namespace {

using valmon::MessageFramer;
using valmon::runloop::kError;
using valmon::runloop::kHangup;
using valmon::runloop::kNoSource;
using valmon::runloop::kReadable;
using valmon::runloop::kWritable;
using valmon::runloop::UniqueFd;

constexpr std::size_t kReadChunk = 64 * 1024;

// A script that ends with a line break travels as "^\n" before the empty line, one that ends
// with "^" as "^" before it: a SCRIPT_SET ending in "^\n\n" may still get the newline that makes
// it the first kind. Its next byte, the peer's end or this wait decides.
constexpr std::string_view kUndecidedEnd = "^\n\n";
constexpr std::chrono::seconds kEndWait{1};

// kMaxClients for each of the two sockets, and root's own share of the user socket.
constexpr std::size_t kSlots = 2 * kMaxClients + kMaxClientsPerUser;
std::array<std::unique_ptr<client_record>, kSlots> clients;
// Orders the moments clients were last heard from.
std::uint64_t heard_sequence = 0;
// The last serial given to a connection.
std::uint64_t last_serial = 0;

std::size_t serial_slot(std::uint64_t serial) {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (clients[slot] && clients[slot]->serial == serial) {
            return slot;
        }
    }
    return kSlots;
}

std::size_t client_slot(int fd) {
    if (fd < 0) {
        return kSlots;
    }
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (clients[slot] && clients[slot]->fd.get() == fd) {
            return slot;
        }
    }
    return kSlots;
}

std::size_t user_slots_held(uid_t uid) {
    std::size_t held = 0;
    for (const auto& c : clients) {
        held += c && !c->privileged && c->uid == uid ? 1 : 0;
    }
    return held;
}

// A user-socket client in the users' slots: root's are beside them.
bool in_users_slots(const client_record& c) {
    return !c.privileged && c.uid != 0;
}

std::size_t users_slots_held() {
    std::size_t held = 0;
    for (const auto& c : clients) {
        held += c && in_users_slots(*c) ? 1 : 0;
    }
    return held;
}

// Whether a new connection of `uid` finds no slot as the table stands.
bool no_slot_for(bool privileged, uid_t uid) {
    if (privileged) {
        return client_check_full(true);
    }
    return user_slots_held(uid) >= kMaxClientsPerUser ||
           (uid != 0 && users_slots_held() >= kMaxClients);
}

// The peer has closed both ways: nothing can reach it any more.
bool peer_gone(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// What a peer that has gone sent is taken as the loop's next turns would take it; then its slot
// is freed.
void drain_gone_peer(int fd) {
    for (;;) {
        const client_record* c = client_match(fd);
        if (c == nullptr || c->read_closed) {
            break;
        }
        const std::uint64_t heard = c->last_heard;
        socket_data_callback(fd);
        c = client_match(fd);
        if (c != nullptr && !c->read_closed && c->last_heard == heard) {
            break;  // nothing more came
        }
    }
    client_remove(fd);
}

// Clients whose peers have closed while the loop had not yet seen it hold no slot.
void drop_gone_peers() {
    for (const auto& c : clients) {
        if (c && peer_gone(c->fd.get())) {
            drain_gone_peer(c->fd.get());
        }
    }
}

// The users' slots are all taken and `uid` holds fewer than its share: the user holding the most
// gives up the connection it has been silent on longest, when it holds at least two more than
// `uid`, so that two users never take a slot from each other in turn.
bool make_room_for(uid_t uid) {
    const std::size_t own = user_slots_held(uid);
    std::size_t most = 0;
    for (const auto& c : clients) {
        if (c && in_users_slots(*c)) {
            most = std::max(most, user_slots_held(c->uid));
        }
    }
    if (most < own + 2) {
        return false;
    }
    std::size_t idlest = kSlots;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const client_record* c = clients[slot].get();
        if (c != nullptr && in_users_slots(*c) && user_slots_held(c->uid) == most &&
            (idlest == kSlots || c->last_heard < clients[idlest]->last_heard)) {
            idlest = slot;
        }
    }
    client_remove_by_id(idlest);
    return true;
}

bool slot_for(bool privileged, uid_t uid) {
    if (!no_slot_for(privileged, uid)) {
        return true;
    }
    drop_gone_peers();
    if (!no_slot_for(privileged, uid)) {
        return true;
    }
    return !privileged && uid != 0 && user_slots_held(uid) < kMaxClientsPerUser &&
           make_room_for(uid);
}

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Reads while the peer sends and little waits for it; writes while anything waits.
void update_interest(const client_record& c) {
    if (c.runloop_src_ref == kNoSource) {
        return;
    }
    unsigned interest = 0;
    if (!c.read_closed && !c.awaiting_reply && c.response_data_ref.size() <= kClientPauseAbove) {
        interest |= kReadable;
    }
    if (!c.response_data_ref.empty()) {
        interest |= kWritable;
    }
    daemon_loop().set_fd_interest(c.runloop_src_ref, interest);
}

// After the peer's last byte: whatever is queued is sent, then the connection closes.
void finish_client(int fd) {
    client_record* c = client_match(fd);
    if (c == nullptr) {
        return;
    }
    c->read_closed = true;
    if (c->awaiting_reply) {
        // The whole requests queued behind the reply are still answered after it.
        update_interest(*c);
        return;
    }
    c->request_data_ref.clear();  // an unfinished request cannot be finished any more
    if (!c->response_data_ref.empty() && !client_process_reply(fd)) {
        return;
    }
    c = client_match(fd);
    if (c == nullptr) {
        return;
    }
    if (c->response_data_ref.empty()) {
        client_remove(fd);
        return;
    }
    update_interest(*c);
}

// Queues text for one client; a client with too much unread is dropped. False when it was.
bool queue_output(std::size_t slot, std::string_view text) {
    client_record& c = *clients[slot];
    c.response_data_ref.append(text);
    if (c.response_data_ref.size() > kClientDropAbove) {
        client_remove_by_id(slot);
        return false;
    }
    c.send_pending = true;
    update_interest(c);
    return true;
}

bool end_undecided(const client_record& c, std::string_view message) {
    return !c.end_wait_over && c.request_data_ref.empty() &&
           message.starts_with(valmon::kScriptSetHeader) && message.ends_with(kUndecidedEnd);
}

void end_wait_expired(int fd) {
    client_record* c = client_match(fd);
    if (c == nullptr) {
        return;
    }
    c->end_wait_timer = kNoSource;  // a one-shot timer is gone once it fired
    c->end_wait_over = true;
    if (client_process_asking(fd)) {
        update_interest(*client_match(fd));
    }
}

// The message goes back to be taken again, with whatever follows it by then.
void wait_for_end(int fd, client_record& c, std::string_view message) {
    c.request_data_ref.append(message);
    if (c.end_wait_timer == kNoSource) {
        c.end_wait_timer = daemon_loop().add_timer(kEndWait, valmon::runloop::Duration::zero(),
                                                   [fd] { end_wait_expired(fd); });
    }
}

void end_wait_done(client_record& c) {
    if (c.end_wait_timer != kNoSource) {
        daemon_loop().remove(c.end_wait_timer);
        c.end_wait_timer = kNoSource;
    }
    c.end_wait_over = false;
}

}  // namespace

void client_init() {
    client_cleanup();
}

void client_cleanup() {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (clients[slot]) {
            client_remove_by_id(slot);
        }
    }
}

std::optional<uid_t> client_peer_uid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
        return std::nullopt;
    }
    return cred.uid;
}

bool client_check_full(bool privileged) {
    if (!privileged) {
        return users_slots_held() >= kMaxClients;
    }
    std::size_t used = 0;
    for (const auto& c : clients) {
        used += c && c->privileged ? 1 : 0;
    }
    return used >= kMaxClients;
}

std::size_t client_count() {
    std::size_t used = 0;
    for (const auto& c : clients) {
        used += c ? 1 : 0;
    }
    return used;
}

bool client_add(UniqueFd fd, int listen_fd) {
    const bool privileged = listen_fd >= 0 && listen_fd == ipc_fd(IPC_MODE_PRIVILEGED);
    if (!fd) {
        return false;
    }
    const std::optional<uid_t> uid = client_peer_uid(fd.get());
    if (!uid || !slot_for(privileged, *uid)) {
        return false;
    }
    std::size_t slot = 0;
    while (slot < kSlots && clients[slot]) {
        ++slot;
    }
    if (slot == kSlots) {
        return false;
    }
    auto c = std::make_unique<client_record>();
    c->privileged = privileged;
    // Root's socket takes the largest script back as SCRIPT_GET sends it; every user's request
    // stays small.
    c->request_data_ref =
        MessageFramer{privileged ? valmon::kMaxScriptRequestSize : valmon::kMaxRequestSize};
    c->uid = *uid;
    c->last_heard = ++heard_sequence;
    c->serial = ++last_serial;
    const int raw = fd.get();
    c->fd = std::move(fd);
    c->runloop_src_ref = daemon_loop().add_fd(
        raw, kReadable, [raw](unsigned events) { client_socket_callback(raw, events); });
    if (c->runloop_src_ref == kNoSource) {
        return false;
    }
    clients[slot] = std::move(c);
    return true;
}

bool client_remove(int fd) {
    const std::size_t slot = client_slot(fd);
    if (slot == kSlots) {
        return false;
    }
    client_remove_by_id(slot);
    return true;
}

void client_remove_by_id(std::size_t slot) {
    if (slot >= kSlots || !clients[slot]) {
        return;
    }
    // Off the loop before the descriptors close.
    const std::unique_ptr<client_record> c = std::move(clients[slot]);
    if (auto* loop = daemon_loop_or_null()) {
        loop->remove(c->runloop_src_ref);
        loop->remove(c->end_wait_timer);
    }
}

client_record* client_match(int fd) {
    const std::size_t slot = client_slot(fd);
    return slot == kSlots ? nullptr : clients[slot].get();
}

void client_socket_callback(int fd, unsigned events) {
    if (events & kError) {
        client_remove(fd);  // reset by the peer: nothing queued can reach it any more
        return;
    }
    // A hang-up is read too: what the peer sent before it still counts, and the end is seen.
    if (events & (kReadable | kHangup)) {
        socket_data_callback(fd);
    }
    if ((events & kWritable) && client_match(fd) != nullptr) {
        socket_write_callback(fd);
    }
    // Gone both ways while its reply is on its way: nothing will reach it, and the hang-up
    // would be reported on every turn until then.
    const client_record* c = client_match(fd);
    if (c != nullptr && c->awaiting_reply && c->read_closed && (events & kHangup) &&
        peer_gone(fd)) {
        client_remove(fd);
    }
}

void socket_data_callback(int fd) {
    client_record* c = client_match(fd);
    if (c == nullptr || c->read_closed) {
        return;
    }
    // All that is there now: a request split by the kernel is still read as one.
    std::string bytes;
    const auto got = valmon::runloop::read_available(fd, bytes, kReadChunk);
    c->request_data_ref.append(bytes);
    if (got.bytes > 0) {
        c->last_heard = ++heard_sequence;
    }
    if (got.end) {
        c->end_wait_over = true;  // nothing can follow any more
    }
    if ((got.bytes > 0 || got.end) && client_process_asking(fd)) {
        update_interest(*client_match(fd));
    }
    if (got.error) {
        client_remove(fd);
    } else if (got.end) {
        finish_client(fd);
    }
}

void socket_write_callback(int fd) {
    if (!client_process_reply(fd)) {
        return;
    }
    const client_record* c = client_match(fd);
    if (c->read_closed && !c->awaiting_reply && c->response_data_ref.empty()) {
        client_remove(fd);
        return;
    }
    update_interest(*c);
}

bool client_process_asking(int fd) {
    std::string message;
    for (;;) {
        client_record* c = client_match(fd);
        if (c == nullptr) {
            return false;
        }
        if (c->awaiting_reply) {
            return true;  // the rest is answered after that reply
        }
        const MessageFramer::Result got = c->request_data_ref.next(message);
        if (got == MessageFramer::Result::kNone) {
            return true;
        }
        if (got == MessageFramer::Result::kOverflow) {
            // Closed rather than cut: the peer sees the end instead of waiting for a reply.
            client_remove(fd);
            return false;
        }
        if (end_undecided(*c, message)) {
            wait_for_end(fd, *c, message);
            return true;
        }
        end_wait_done(*c);
        const std::optional<bool> result =
            ipc_process_request_or_later(message, c->response_data_ref, c->privileged,
                                         [serial = c->serial](std::string reply, bool result) {
                                             client_take_later_reply(serial, reply, result);
                                         });
        // A handler may have raised a push that dropped this very client.
        c = client_match(fd);
        if (c == nullptr) {
            return false;
        }
        c->awaiting_reply = !result;
        c->request_result = result.value_or(true);
        if (c->response_data_ref.size() > kClientDropAbove) {
            client_remove(fd);
            return false;
        }
        if (!c->response_data_ref.empty()) {
            c->send_pending = true;
        }
    }
}

void client_take_later_reply(std::uint64_t serial, std::string_view reply, bool result) {
    const std::size_t slot = serial_slot(serial);
    if (slot == kSlots) {
        return;  // gone meanwhile: nothing can reach it
    }
    client_record& c = *clients[slot];
    const int fd = c.fd.get();
    c.awaiting_reply = false;
    c.request_result = result;
    if (!queue_output(slot, reply) || !client_process_asking(fd)) {
        return;
    }
    client_record* after = client_match(fd);
    if (after->read_closed && !after->awaiting_reply) {
        after->request_data_ref.clear();  // an unfinished request cannot be finished any more
        if (after->response_data_ref.empty()) {
            client_remove(fd);
            return;
        }
    }
    update_interest(*after);
}

bool client_process_reply(int fd) {
    client_record* c = client_match(fd);
    if (c == nullptr) {
        return false;
    }
    std::string& queued = c->response_data_ref;
    if (queued.empty()) {
        c->send_pending = false;
        return true;
    }
    const ssize_t n = ::send(fd, queued.data(), queued.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (would_block(errno)) {
            return true;  // the tail waits for the next write event
        }
        client_remove(fd);
        return false;
    }
    queued.erase(0, static_cast<std::size_t>(n));
    c->send_pending = !queued.empty();
    return true;
}

void client_process_reply_all(bool flag) {
    for (const auto& c : clients) {
        if (c && !c->privileged) {
            c->send_pending = flag;
        }
    }
}

bool client_process_notice_item(int kind) {
    std::string text;
    if (!ipc_process_push(kind, text)) {
        return false;
    }
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        client_record* c = clients[slot].get();
        if (c == nullptr) {
            continue;
        }
        if (text.empty()) {
            // Nothing to push; a client is still due while anything of its own waits.
            if (!c->privileged) {
                c->send_pending = !c->response_data_ref.empty();
            }
            continue;
        }
        if (c->send_pending) {
            queue_output(slot, text);
        }
    }
    return true;
}

}  // namespace valmond
