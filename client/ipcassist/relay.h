#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "client/ipcassist/ipc.h"
#include "platform/runloop/run_loop.h"

namespace valpipe {

// Bridges a daemon socket and a pair of descriptors (standard input and output in the
// program): a byte pipe both ways. Input bytes go to the socket as they arrive, every byte from
// the socket goes to the output; the daemon alone cuts the stream into messages. At most one
// read of input waits for the socket at a time. It stops the loop when either side ends.
class Relay {
public:
    Relay(valmon::runloop::RunLoop& loop, int input_fd, int output_fd)
        : loop_{loop}, input_fd_{input_fd}, output_fd_{output_fd} {}
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    bool createSocket(const std::string& path);
    bool createSocketRunloop();
    // Watches the input; one that cannot be watched (a regular file) is read on the loop, one
    // piece at a time.
    bool attachInput();
    // Input bytes not yet taken by the socket.
    std::size_t pending_output() const { return g_pipe_buffer_ref.size(); }

private:
    void socket_callback(unsigned events);
    void socket_data_callback();
    void socket_write_callback();
    void file_description_callback(unsigned events);
    // One read of the input, forwarded at once.
    void file_description_read_callback();
    void input_ended();
    // Input is read only while nothing read before still waits for the socket.
    bool watch_input();
    void pause_input();
    bool write_output(std::string_view bytes);
    void update_socket_interest();
    void releaseSocketRunloop();
    void stop();

    valmon::runloop::RunLoop& loop_;
    int input_fd_;
    int output_fd_;
    std::optional<Ipc> g_ipc;
    valmon::runloop::SourceId g_socket_runloop_source_ref{valmon::runloop::kNoSource};
    valmon::runloop::SourceId input_source_{valmon::runloop::kNoSource};
    std::string g_pipe_buffer_ref;  // input read that the socket has not taken yet
    bool input_unwatchable_{false};
    bool input_done_{false};
};

inline constexpr int kExitFailure = 255;

// The program: `valpipe SOCKET`. 0 once either side has ended, 255 without an argument or a
// connection.
int valpipe_main(int argc, const char* const* argv);

}  // namespace valpipe
