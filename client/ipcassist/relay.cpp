#include "client/ipcassist/relay.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "client/ipcassist/socket_permit.h"
#include "platform/runloop/fd_read.h"
#include "platform/runloop/fd_write.h"

namespace valpipe {
namespace {

using valmon::runloop::kError;
using valmon::runloop::kHangup;
using valmon::runloop::kNoSource;
using valmon::runloop::kReadable;
using valmon::runloop::kWritable;

// One read of input at most; it waits for the socket before the next is read.
constexpr std::size_t kInputLimit = 64 * 1024;
constexpr std::size_t kSocketChunk = 64 * 1024;

}  // namespace

Relay::~Relay() {
    loop_.remove(input_source_);
    releaseSocketRunloop();
}

bool Relay::createSocket(const std::string& path) {
    if (g_ipc) {
        return false;
    }
    g_ipc.emplace();
    if (!g_ipc->create(path)) {
        g_ipc.reset();
        return false;
    }
    return true;
}

bool Relay::createSocketRunloop() {
    if (!g_ipc || g_ipc->getFileDescription() < 0) {
        return false;
    }
    g_socket_runloop_source_ref =
        loop_.add_fd(g_ipc->getFileDescription(), kReadable,
                     [this](unsigned events) { socket_callback(events); });
    return g_socket_runloop_source_ref != kNoSource;
}

bool Relay::attachInput() {
    if (watch_input()) {
        return true;
    }
    input_unwatchable_ = valmon::runloop::reads_never_wait(input_fd_);
    return input_unwatchable_ && watch_input();
}

void Relay::socket_callback(unsigned events) {
    // An error or a hang-up is read too: what came before it still goes out, then the end.
    if (events & (kReadable | kHangup | kError)) {
        socket_data_callback();
    }
    if ((events & kWritable) && g_socket_runloop_source_ref != kNoSource) {
        socket_write_callback();
    }
}

void Relay::socket_data_callback() {
    std::array<char, kSocketChunk> chunk;
    const ssize_t n = g_ipc->read(chunk.data(), chunk.size());
    if (n == Ipc::kNothingYet) {
        return;
    }
    if (n <= 0 || !write_output({chunk.data(), static_cast<std::size_t>(n)})) {
        stop();  // the daemon closed the connection, or nobody reads our output
    }
}

void Relay::socket_write_callback() {
    if (!g_pipe_buffer_ref.empty()) {
        const ssize_t n = g_ipc->write(g_pipe_buffer_ref);
        if (n < 0) {
            stop();
            return;
        }
        g_pipe_buffer_ref.erase(0, static_cast<std::size_t>(n));
    }
    if (g_pipe_buffer_ref.empty() && input_done_) {
        stop();
        return;
    }
    update_socket_interest();
    if (!g_pipe_buffer_ref.empty()) {
        pause_input();
    } else if (!watch_input()) {
        stop();
    }
}

void Relay::file_description_callback(unsigned events) {
    if (events & (kReadable | kHangup | kError)) {
        file_description_read_callback();
    }
}

void Relay::file_description_read_callback() {
    // What is there now, forwarded as it is: holding back any byte, even the last of a request,
    // would leave the daemon waiting for it.
    const auto got = valmon::runloop::read_available(input_fd_, g_pipe_buffer_ref, kInputLimit);
    if (got.end || got.error) {
        input_ended();
    }
    socket_write_callback();
}

// The end of input ends the relay once the bytes read before it have gone out.
void Relay::input_ended() {
    pause_input();
    input_done_ = true;
}

bool Relay::watch_input() {
    if (input_source_ != kNoSource || input_done_ || loop_.stopped()) {
        return true;
    }
    if (input_unwatchable_) {
        input_source_ = loop_.add_timer(
            valmon::runloop::Duration::zero(), valmon::runloop::Duration::zero(), [this] {
                input_source_ = kNoSource;  // the one-shot timer is gone
                file_description_read_callback();
            });
    } else {
        input_source_ = loop_.add_fd(
            input_fd_, kReadable, [this](unsigned events) { file_description_callback(events); });
    }
    return input_source_ != kNoSource;
}

// The watch goes, not just its interest: a hang-up is reported whatever the interest.
void Relay::pause_input() {
    loop_.remove(input_source_);
    input_source_ = kNoSource;
}

bool Relay::write_output(std::string_view bytes) {
    return valmon::runloop::write_all(output_fd_, bytes);
}

void Relay::update_socket_interest() {
    if (g_socket_runloop_source_ref != kNoSource) {
        loop_.set_fd_interest(g_socket_runloop_source_ref,
                              kReadable | (g_pipe_buffer_ref.empty() ? 0u : kWritable));
    }
}

void Relay::releaseSocketRunloop() {
    loop_.remove(g_socket_runloop_source_ref);
    g_socket_runloop_source_ref = kNoSource;
    if (g_ipc) {
        g_ipc->close();
        g_ipc.reset();
    }
}

void Relay::stop() {
    loop_.remove(input_source_);
    input_source_ = kNoSource;
    loop_.remove(g_socket_runloop_source_ref);
    g_socket_runloop_source_ref = kNoSource;
    loop_.stop();
}

int valpipe_main(int argc, const char* const* argv) {
    if (argc < 2) {
        return kExitFailure;
    }
    if (const std::optional<std::string> refusal = socket_refusal(argv[1])) {
        std::fprintf(stderr, "valpipe: %s\n", refusal->c_str());
        return kExitFailure;
    }
    valmon::runloop::SystemClock clock;
    const auto loop = valmon::runloop::RunLoop::create(clock);
    if (!loop) {
        return kExitFailure;
    }
    Relay relay{*loop, STDIN_FILENO, STDOUT_FILENO};
    if (!relay.createSocket(argv[1]) || !relay.createSocketRunloop() || !relay.attachInput()) {
        return kExitFailure;
    }
    loop->run();
    return 0;
}

}  // namespace valpipe
