/*
 * Starts a child with its standard input and output on pipes and talks to it through them. start
 * keeps only the test's pipe ends; write pushes the whole text even when the pipe takes it in
 * parts. next_message and output_ends share one reader, so messages buffered by either stay for
 * the next call. exit_status reaps the child, so the destructor kills only a child that was never
 * waited for.
 */
#include "tests/e2e/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"

namespace valmon::e2e {

PipedChild::~PipedChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool PipedChild::start(const std::vector<std::string>& argv, int stdin_fd) {
    // Left at -1 when `stdin_fd` is given, so child_in and input_ then hold no descriptor.
    int to_child[2] = {-1, -1};
    int from_child[2];
    if (stdin_fd < 0 && ::pipe2(to_child, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        return false;
    }
    // The child's ends close when start returns, so the output pipe ends once the child exits.
    runloop::UniqueFd child_in{to_child[0]};
    runloop::UniqueFd child_out{from_child[1]};
    input_.reset(to_child[1]);
    output_.reset(from_child[0]);
    const auto pid = runloop::spawn_process(
        argv,
        {.stdin_fd = stdin_fd >= 0 ? stdin_fd : child_in.get(), .stdout_fd = child_out.get()});
    if (!pid) {
        return false;
    }
    pid_ = *pid;
    return true;
}

bool PipedChild::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(input_.get(), text.data(), text.size());
        // Any failed write, EINTR included, gives up and returns false.
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void PipedChild::close_input() {
    input_.reset();
}

std::optional<std::string> PipedChild::next_message(std::chrono::milliseconds timeout) {
    return reader_.next(output_.get(), timeout);
}

bool PipedChild::output_ends(std::chrono::milliseconds timeout) {
    return reader_.until_end(output_.get(), timeout);
}

std::optional<int> PipedChild::exit_status(std::chrono::milliseconds timeout) {
    const auto status = wait_exit(pid_, timeout);
    // Cleared even on time-out, so the destructor neither kills nor waits for this pid again.
    pid_ = -1;
    if (!status || !WIFEXITED(*status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*status);
}

bool wait_for_listener(const std::string& path, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return wait_until(
        [&] {
            // A fresh socket for each try, closed at its end; connect succeeds only once the
            // daemon listens.
            runloop::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
            return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                             sizeof address) == 0;
        },
        timeout);
}

}  // namespace valmon::e2e
