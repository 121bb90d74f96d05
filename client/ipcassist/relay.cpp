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

// The application writes each request at once; the input is read in small pieces.
// Read at most this much before forwarding.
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
    input_source_ = loop_.add_fd(input_fd_, kReadable,
                                 [this](unsigned events) { file_description_callback(events); });
    if (input_source_ == kNoSource && valmon::runloop::reads_never_wait(input_fd_)) {
        input_source_ =
            loop_.add_timer(valmon::runloop::Duration::zero(), valmon::runloop::Duration::zero(),
                            [this] { read_unwatchable_input(); });
    }
    return input_source_ != kNoSource;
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
    const ssize_t n = g_ipc->write(outgoing_);
    if (n < 0) {
        stop();
        return;
    }
    outgoing_.erase(0, static_cast<std::size_t>(n));
    if (outgoing_.empty() && input_done_) {
        stop();
        return;
    }
    update_socket_interest();
}

void Relay::file_description_callback(unsigned events) {
    if ((events & (kReadable | kHangup | kError)) && !file_description_read_callback()) {
        input_ended();
    }
}

bool Relay::file_description_read_callback() {
    // All that is there now, so that a request the kernel split still goes out whole.
    std::string bytes;
    const auto got = valmon::runloop::read_available(input_fd_, bytes, kInputLimit);
    g_pipe_buffer_ref.append(bytes);
    if (got.bytes == 0) {
        return !got.end && !got.error;
    }
    std::string request;
    while (g_pipe_buffer_ref.next(request) == valmon::MessageFramer::Result::kMessage) {
        outgoing_ += request;
    }
    if (!outgoing_.empty()) {
        socket_write_callback();
    }
    return !got.end && !got.error;
}

// The end of input ends the relay, once the whole requests read before it have gone out; an
// unfinished one is dropped.
void Relay::input_ended() {
    loop_.remove(input_source_);
    input_source_ = kNoSource;
    input_done_ = true;
    if (outgoing_.empty()) {
        stop();
    }
}

void Relay::read_unwatchable_input() {
    input_source_ = kNoSource;  // the one-shot timer is gone
    while (!loop_.stopped() && file_description_read_callback()) {
    }
    input_ended();
}

bool Relay::write_output(std::string_view bytes) {
    return valmon::runloop::write_all(output_fd_, bytes);
}

void Relay::update_socket_interest() {
    if (g_socket_runloop_source_ref != kNoSource) {
        loop_.set_fd_interest(g_socket_runloop_source_ref,
                              kReadable | (outgoing_.empty() ? 0u : kWritable));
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
