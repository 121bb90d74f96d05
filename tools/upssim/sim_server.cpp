/*
 * Serves one simulated UPS over a listening unix socket driven by a run loop. plug binds the
 * socket under a hidden name and renames it into place. Each accepted connection becomes a Client
 * keyed by an ever-growing id, whose bytes are fed to a frame reader and answered one message at a
 * time. Replies go into a per-client byte buffer that is flushed at once and again on writability,
 * while delayed replies wait in a per-client queue so they leave in request order. Because send,
 * flush and drop can erase a client, lookups are repeated after every such call.
 */
#include "tools/upssim/sim_server.h"

#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hid/unix_socket.h"

namespace valmon::upssim {
namespace {

// Replies and input reports a client has not read yet, at most. A client that lets replies pile
// up past it is dropped rather than let it grow the sim without bound; input reports beyond it
// are lost, as a device's report buffer overflows while its host reads slowly.
constexpr std::size_t kMaxPending = 256 * 1024;

// Puts a dot before the last path component and appends ".new", e.g. "/tmp/d/ups.sock" becomes
// "/tmp/d/.ups.sock.new", and "ups.sock" with no slash becomes ".ups.sock.new".
std::string hidden_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".new";
}

// Any type byte above feature's value is rejected; values at or below it are cast to ReportType.
bool valid_type(std::uint8_t type) {
    return type <= static_cast<std::uint8_t>(hid::ReportType::feature);
}

}  // namespace

SimServer::SimServer(runloop::RunLoop& loop, hid::SimUps& ups, std::string socket_path,
                     WritesLog* writes)
    : loop_{loop}, ups_{ups}, socket_path_{std::move(socket_path)}, writes_{writes} {}

SimServer::~SimServer() {
    unplug();
}

std::optional<std::string> SimServer::plug() {
    if (plugged()) {
        return "already plugged in";
    }
    const std::string hidden = hidden_path(socket_path_);
    ::unlink(hidden.c_str());
    auto listener = hid::listen_unix_socket(hidden);
    if (!listener) {
        return listener.error();
    }
    // The socket path only ever appears through this rename, fully listening. errno is turned into
    // text before unlink can change it, and the hidden socket is removed so nothing stays behind.
    if (::rename(hidden.c_str(), socket_path_.c_str()) != 0) {
        const std::string why = socket_path_ + ": " + std::strerror(errno);
        ::unlink(hidden.c_str());
        return why;
    }
    // The listener is stored only after the rename succeeds, so plugged() stays false on every
    // failure path.
    listener_ = std::move(listener).value();
    listener_watch_ =
        loop_.add_fd(listener_.get(), runloop::kReadable, [this](unsigned) { on_accept(); });
    return std::nullopt;
}

void SimServer::unplug() {
    // drop erases the entry, so the loop always takes the first remaining client instead of
    // iterating.
    while (!clients_.empty()) {
        drop(clients_.begin()->first);
    }
    if (plugged()) {
        loop_.remove(listener_watch_);
        listener_watch_ = runloop::kNoSource;
        listener_.reset();
        ::unlink(socket_path_.c_str());
    }
}

bool SimServer::send_input(std::uint8_t id) {
    const auto report = ups_.report(hid::ReportType::input, id);
    if (!report) {
        return false;
    }
    send_to_subscribers(hid::encode_frame(hid::WireKind::input, *report));
    return true;
}

void SimServer::send_empty_input() {
    send_to_subscribers(hid::encode_frame(hid::WireKind::input, {}));
}

void SimServer::send_failing_input() {
    send_to_subscribers(hid::encode_frame(hid::WireKind::reply, {}));
}

void SimServer::send_to_subscribers(std::span<const std::uint8_t> frame) {
    // Ids are collected first because send can drop a client, and so erase from clients_,
    // mid-loop.
    std::vector<ClientId> subscribed;
    for (const auto& [client_id, client] : clients_) {
        if (client.subscribed) {
            subscribed.push_back(client_id);
        }
    }
    for (const ClientId client_id : subscribed) {
        // A subscriber whose pending output plus this frame would pass kMaxPending misses the
        // frame instead of being dropped by send; e.g. with 262,140 bytes queued, an 8-byte frame
        // is skipped.
        if (clients_.at(client_id).out.size() + frame.size() <= kMaxPending) {
            send(client_id, frame);
        }
    }
}

void SimServer::on_accept() {
    // Accepts until accept4 fails for any reason, which just ends this round.
    while (true) {
        runloop::UniqueFd fd{
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)};
        if (!fd) {
            return;
        }
        // Ids only grow, so a late callback for a dropped client never reaches a newer one.
        const ClientId id = ++last_client_;
        Client& client = clients_[id];
        client.fd = std::move(fd);
        client.watch = loop_.add_fd(client.fd.get(), runloop::kReadable,
                                    [this, id](unsigned events) { on_client(id, events); });
    }
}

void SimServer::drop(ClientId id) {
    const auto it = clients_.find(id);
    if (it != clients_.end()) {
        // Held replies' timers go too, or on_reply_due would fire later for a client that is gone.
        loop_.remove(it->second.watch);
        for (const HeldReply& held : it->second.held) {
            loop_.remove(held.timer);
        }
        clients_.erase(it);
    }
}

void SimServer::on_client(ClientId id, unsigned events) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    // flush may drop the client, so it is looked up again before reading.
    if ((events & runloop::kWritable) != 0) {
        flush(id);
        it = clients_.find(id);
        if (it == clients_.end()) {
            return;
        }
    }
    // Hangup and error also lead to a recv, whose 0 or hard failure then drops the client.
    if ((events & (runloop::kReadable | runloop::kHangup | runloop::kError)) == 0) {
        return;
    }
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(it->second.fd.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        drop(id);
        return;
    }
    // One recv may carry several frames or part of one; the reader keeps the rest, and next()
    // yields whole messages.
    it->second.reader.feed(std::span(chunk, static_cast<std::size_t>(n)));
    while (true) {
        // Looked up on every pass because reply_after can drop the client through send.
        it = clients_.find(id);
        if (it == clients_.end()) {
            return;
        }
        const auto message = it->second.reader.next();
        if (!message) {
            // Running out of buffered bytes is normal; only a reader that reports itself broken
            // drops the connection.
            if (it->second.reader.broken()) {
                drop(id);
            }
            return;
        }
        std::vector<std::uint8_t> reply;
        // answer is false for reply and input frames, which a client may not send.
        if (!answer(it->second, *message, reply)) {
            drop(id);
            return;
        }
        // An empty reply means no answer at all, as for report reads while silent.
        if (!reply.empty()) {
            // The descriptor is read once as the UPS is enumerated, not as it is talked to.
            const bool device_request =
                message->kind != hid::WireKind::info && message->kind != hid::WireKind::subscribe;
            reply_after(id, std::move(reply),
                        device_request ? slow_ : std::chrono::milliseconds{0});
        }
    }
}

void SimServer::reply_after(ClientId id, std::vector<std::uint8_t> reply,
                            std::chrono::milliseconds delay) {
    Client& client = clients_.at(id);
    // An undelayed reply still queues, marked due, behind any held one, so replies never overtake
    // each other; e.g. after slow 2000 then slow 0, a new read waits behind the held one.
    if (delay.count() <= 0 && client.held.empty()) {
        send(id, reply);
        return;
    }
    // Serials are unique across clients and let the timer callback find its own entry.
    HeldReply held{.serial = ++last_held_, .due = delay.count() <= 0, .frame = std::move(reply)};
    if (!held.due) {
        held.timer =
            loop_.add_timer(delay, runloop::Duration::zero(),
                            [this, id, serial = held.serial] { on_reply_due(id, serial); });
    }
    client.held.push_back(std::move(held));
}

void SimServer::on_reply_due(ClientId id, std::uint64_t serial) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    // Only the entry whose timer fired is marked; then the due run at the front is sent, so a due
    // entry behind a waiting one stays until that one fires.
    for (HeldReply& held : it->second.held) {
        if (held.serial == serial) {
            held.due = true;
            held.timer = runloop::kNoSource;
        }
    }
    while (it != clients_.end() && !it->second.held.empty() && it->second.held.front().due) {
        // The frame is moved out and popped before send, which may drop the client and destroy its
        // deque.
        const std::vector<std::uint8_t> frame = std::move(it->second.held.front().frame);
        it->second.held.pop_front();
        send(id, frame);
        it = clients_.find(id);
    }
}

bool SimServer::answer(Client& client, const hid::WireMessage& message,
                       std::vector<std::uint8_t>& reply) {
    hid::WireReader body(message.body);
    switch (message.kind) {
        case hid::WireKind::info:
            reply = info();
            return true;
        case hid::WireKind::get_report:
            // While silent the reply stays empty, so on_client sends nothing and this request is
            // never answered.
            if (!silent_) {
                reply = get_report(client, body);
            }
            return true;
        case hid::WireKind::set_report:
            reply = set_report(body);
            return true;
        case hid::WireKind::control_in:
            reply = control_in(client, body);
            return true;
        case hid::WireKind::subscribe:
            client.subscribed = true;
            reply = hid::encode_reply(hid::IoResult::done(0), {});
            return true;
        case hid::WireKind::reply:
        case hid::WireKind::input:
            break;
    }
    return false;
}

void SimServer::send(ClientId id, std::span<const std::uint8_t> frame) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    // Replies that would push pending output over kMaxPending drop the connection; input frames
    // were already checked and skipped instead.
    if (it->second.out.size() + frame.size() > kMaxPending) {
        drop(id);
        return;
    }
    it->second.out.insert(it->second.out.end(), frame.begin(), frame.end());
    flush(id);
}

void SimServer::flush(ClientId id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& client = it->second;
    while (!client.out.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send fails instead and the
        // client is dropped.
        const ssize_t n = ::send(client.fd.get(), client.out.data(), client.out.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out.erase(client.out.begin(), client.out.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        drop(id);
        return;
    }
    // Writable interest is kept only while bytes remain, so the loop does not keep waking for an
    // idle socket.
    loop_.set_fd_interest(
        client.watch,
        runloop::kReadable | (client.out.empty() ? 0u : unsigned{runloop::kWritable}));
}

std::vector<std::uint8_t> SimServer::info() const {
    const hid::DeviceProperties& p = ups_.properties();
    hid::WireWriter data;
    // The info body is four 32-bit properties followed by the report descriptor bytes.
    data.u32(p.vendor_id).u32(p.product_id).u32(p.version_number).u32(p.location_id);
    data.bytes(ups_.descriptor());
    return hid::encode_reply(hid::IoResult::done(0), data.data());
}

std::vector<std::uint8_t> SimServer::get_report(Client& client, hid::WireReader& body) {
    const auto type = body.u8();
    const auto id = body.u8();
    const auto room = body.u16();
    // Missing fields, a type above feature or an output type fail the read.
    if (!type || !id || !room || !valid_type(*type) ||
        *type == static_cast<std::uint8_t>(hid::ReportType::output)) {
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    if (*type == static_cast<std::uint8_t>(hid::ReportType::feature)) {
        // A connection's first feature read decides once whether all its feature reads fail, using
        // up one of failing_setups_; e.g. after failsetups 2 the first two such connections fail
        // throughout and the third is served.
        if (!client.failing) {
            client.failing = failing_setups_ > 0;
            failing_setups_ -= *client.failing ? 1 : 0;
        }
        if (*client.failing) {
            return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
        }
    }
    const auto report = ups_.report(static_cast<hid::ReportType>(*type), *id);
    // A report longer than the host's room fails rather than being cut short.
    if (!report || report->size() > *room) {
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    return hid::encode_reply(hid::IoResult::done(report->size()), *report);
}

std::vector<std::uint8_t> SimServer::set_report(hid::WireReader& body) {
    const auto type = body.u8();
    const auto report = body.rest();
    // Refusals are counted before the body is checked, so even a malformed write uses one up; the
    // UPS and the log stay untouched.
    if (failing_writes_ > 0) {
        --failing_writes_;
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    if (!type || !valid_type(*type) ||
        !ups_.write_report(static_cast<hid::ReportType>(*type), report)) {
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    // Only feature writes that the UPS accepted reach the log.
    if (writes_ && *type == static_cast<std::uint8_t>(hid::ReportType::feature)) {
        writes_->record(report);
    }
    return hid::encode_reply(hid::IoResult::done(report.size()), {});
}

std::vector<std::uint8_t> SimServer::control_in(Client& client, hid::WireReader& body) {
    const auto request_type = body.u8();
    const auto request = body.u8();
    const auto value = body.u16();
    const auto index = body.u16();
    const auto length = body.u16();
    if (!request_type || !request || !value || !index || !length) {
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    // Same once-per-connection choice as for feature reads, kept apart so string failures leave
    // feature reads answered.
    if (!client.failing_strings) {
        client.failing_strings = failing_strings_ > 0;
        failing_strings_ -= *client.failing_strings ? 1 : 0;
    }
    if (*client.failing_strings) {
        return hid::encode_reply(hid::IoResult::fail(hid::IoError::failed), {});
    }
    // The buffer takes the host's requested length and is cut to what control_in filled, or to
    // nothing on failure.
    std::vector<std::uint8_t> buffer(*length);
    const hid::IoResult result = ups_.control_in(*request_type, *request, *value, *index, buffer);
    buffer.resize(result ? result.length() : 0);
    return hid::encode_reply(result, buffer);
}

}  // namespace valmon::upssim
