#include "daemon/src/pipeipc.h"

#include <unistd.h>

#include <array>
#include <string>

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
};

pipe_state g_pipe;

void stop_reading() {
    if (g_pipe.g_runloop_src_ref != kNoSource) {
        daemon_loop().remove(g_pipe.g_runloop_src_ref);
        g_pipe.g_runloop_src_ref = kNoSource;
    }
    daemon_loop().stop();
}

// Answers every whole request gathered; false once standard output has failed.
bool answer_requests() {
    std::string message;
    for (;;) {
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
        ipc_process_request(message, g_pipe.g_response_data_ref, true);
        if (!g_pipe.g_response_data_ref.empty() && !pipeipc_write(g_pipe.g_response_data_ref)) {
            return false;
        }
        g_pipe.g_response_data_ref.clear();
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
    while (read_once()) {
    }
    stop_reading();
}

}  // namespace

bool pipeipc_init() {
    g_pipe = pipe_state{};
    return true;
}

bool pipeipc_create_runloop() {
    auto& loop = daemon_loop();
    g_pipe.g_runloop_src_ref =
        loop.add_fd(STDIN_FILENO, valmon::runloop::kReadable, file_description_callback);
    if (g_pipe.g_runloop_src_ref != kNoSource) {
        return true;
    }
    if (!valmon::runloop::reads_never_wait(STDIN_FILENO)) {
        return false;
    }
    g_pipe.g_runloop_src_ref =
        loop.add_timer(valmon::runloop::Duration::zero(), valmon::runloop::Duration::zero(),
                       read_unwatchable_input);
    return g_pipe.g_runloop_src_ref != kNoSource;
}

void pipeipc_close() {
    if (g_pipe.g_runloop_src_ref != kNoSource) {
        if (auto* loop = daemon_loop_or_null()) {
            loop->remove(g_pipe.g_runloop_src_ref);
        }
    }
    g_pipe = pipe_state{};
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
        stop_reading();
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
