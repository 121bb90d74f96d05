#include "daemon/src/pipeipc.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/message_framing.h"
#include "daemon/src/daemon_loop.h"
#include "daemon/src/protocol.h"
#include "platform/runloop/fd_read.h"
#include "platform/runloop/fd_write.h"

namespace valmond {
namespace {

using valmon::MessageFramer;
using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;

// Standard input is read in small pieces, as the application writes it.
// Read at most this much before answering, so one client cannot hold the loop.
constexpr std::size_t kReadLimit = 64 * 1024;

struct pipe_state {
    SourceId g_runloop_src_ref{kNoSource};
    MessageFramer g_request_data_ref{valmon::kMaxRequestSize};
    std::string g_response_data_ref;
    // Names this opening of the channel: a reply that comes later for another is dropped.
    std::uint64_t opening{0};
    bool unwatchable{false};  // input that never blocks, read on a timer
    // A reply is on its way (it waits for the UPS): input is not read, and the requests already
    // read wait, until it is written.
    bool awaiting_reply{false};
    bool input_ended{false};  // seen while a reply was on its way
};

pipe_state g_pipe;
std::uint64_t g_last_opening = 0;

void unwatch_input() {
    if (g_pipe.g_runloop_src_ref != kNoSource) {
        daemon_loop().remove(g_pipe.g_runloop_src_ref);
        g_pipe.g_runloop_src_ref = kNoSource;
    }
}

void stop_reading() {
    unwatch_input();
    daemon_loop().stop();
}

void read_unwatchable_input();

bool watch_input() {
    auto& loop = daemon_loop();
    g_pipe.g_runloop_src_ref =
        g_pipe.unwatchable
            ? loop.add_timer(valmon::runloop::Duration::zero(), valmon::runloop::Duration::zero(),
                             read_unwatchable_input)
            : loop.add_fd(STDIN_FILENO, valmon::runloop::kReadable, file_description_callback);
    return g_pipe.g_runloop_src_ref != kNoSource;
}

// The end of reading: the daemon ends, once a reply on its way has been written.
void input_over() {
    if (g_pipe.awaiting_reply) {
        g_pipe.input_ended = true;
        unwatch_input();
        return;
    }
    stop_reading();
}

void take_later_reply(std::uint64_t opening, std::string_view reply);

// Answers every whole request gathered, up to one whose reply comes later; false once standard
// output has failed.
bool answer_requests() {
    std::string message;
    while (!g_pipe.awaiting_reply) {
        switch (g_pipe.g_request_data_ref.next(message)) {
            case MessageFramer::Result::kNone:
                return true;
            case MessageFramer::Result::kOverflow:
                g_pipe.g_request_data_ref.clear();  // the unfinished request is dropped
                return true;
            case MessageFramer::Result::kMessage:
                break;
        }
        g_pipe.g_response_data_ref.clear();
        const std::optional<bool> answered = ipc_process_request_or_later(
            message, g_pipe.g_response_data_ref, true,
            [opening = g_pipe.opening](std::string reply, bool /*result*/) {
                take_later_reply(opening, reply);
            });
        if (!answered) {
            g_pipe.awaiting_reply = true;
            unwatch_input();
            return true;
        }
        if (!g_pipe.g_response_data_ref.empty() && !pipeipc_write(g_pipe.g_response_data_ref)) {
            return false;
        }
        g_pipe.g_response_data_ref.clear();
    }
    return true;
}

void take_later_reply(std::uint64_t opening, std::string_view reply) {
    if (opening != g_pipe.opening || !g_pipe.awaiting_reply) {
        return;  // the channel it was asked on is closed
    }
    g_pipe.awaiting_reply = false;
    if (!pipeipc_write(reply) || !answer_requests() || g_pipe.awaiting_reply) {
        return;
    }
    if (g_pipe.input_ended || !watch_input()) {
        stop_reading();
    }
}

// Reads what standard input holds now; false at its end, after a read error, or once standard
// output failed.
bool read_once() {
    std::string bytes;
    const auto got = valmon::runloop::read_available(STDIN_FILENO, bytes, kReadLimit);
    g_pipe.g_request_data_ref.append(bytes);
    if (got.bytes > 0 && !answer_requests()) {
        return false;
    }
    return !got.end && !got.error;
}

// Standard input that epoll cannot watch (a regular file, /dev/null) never blocks: it is read
// straight to its end, which ends the daemon as any end of input does.
void read_unwatchable_input() {
    g_pipe.g_runloop_src_ref = kNoSource;  // a one-shot timer is gone once it fired
    bool more = true;
    while (more && !g_pipe.awaiting_reply) {
        more = read_once();
    }
    if (!more) {
        input_over();
    }
}

}  // namespace

bool pipeipc_init() {
    g_pipe = pipe_state{};
    g_pipe.opening = ++g_last_opening;
    return true;
}

bool pipeipc_create_runloop() {
    g_pipe.unwatchable = false;
    if (watch_input()) {
        return true;
    }
    if (!valmon::runloop::reads_never_wait(STDIN_FILENO)) {
        return false;
    }
    g_pipe.unwatchable = true;
    return watch_input();
}

void pipeipc_close() {
    if (g_pipe.g_runloop_src_ref != kNoSource) {
        if (auto* loop = daemon_loop_or_null()) {
            loop->remove(g_pipe.g_runloop_src_ref);
        }
    }
    g_pipe = pipe_state{};
    g_pipe.opening = ++g_last_opening;
}

void file_description_callback(unsigned events) {
    // A hang-up still leaves what was written before it to be read; the read then sees the end.
    if (events &
        (valmon::runloop::kReadable | valmon::runloop::kHangup | valmon::runloop::kError)) {
        file_description_read_callback();
    }
}

void file_description_read_callback() {
    if (!read_once()) {
        input_over();
    }
}

bool pipeipc_write(std::string_view bytes) {
    if (!valmon::runloop::write_all(STDOUT_FILENO, bytes)) {
        stop_reading();
        return false;
    }
    return true;
}

bool pipeipc_process_notice_item(int kind) {
    std::string text;
    if (!ipc_process_push(kind, text)) {
        return false;
    }
    return text.empty() || pipeipc_write(text);
}

}  // namespace valmond
