/*
 * Routes SIGTERM and SIGHUP into the Qt event loop through a non-blocking socket pair. The
 * constructor creates the pair and claims the single global write descriptor. It then installs
 * handlers, saving the previous actions, and only after that arms a QSocketNotifier on the read
 * end. onSignalled reads the pending bytes and emits terminationRequested. The destructor of an
 * active instance restores the saved actions first and then clears the global descriptor.
 */
#include "client/halvex/core/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace valmon::halvex {

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGHUP};

// The handler's only state: where it writes. -1 when no instance is active.
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
std::array<struct sigaction, kSignals.size()> g_previous{};

extern "C" void on_termination_signal(int signal_number) {
    // errno is saved and restored because write may change it under the code the signal
    // interrupted.
    const int saved_errno = errno;
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        // Only the low byte of the number is sent; SIGTERM and SIGHUP fit in it.
        const auto byte = static_cast<unsigned char>(signal_number);
        // A full socket already holds a request to quit: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

bool install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            // A failure part way through gives the signals already changed their previous actions
            // back.
            for (std::size_t j = 0; j < i; ++j) {
                ::sigaction(kSignals[j], &g_previous[j], nullptr);
            }
            return false;
        }
    }
    return true;
}

void restore_handlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
}

}  // namespace

terminationSignals::terminationSignals(QObject* parent) : QObject(parent) {
    std::array<int, 2> ends{-1, -1};
    // Non-blocking, so a full socket makes the handler's write fail instead of block; CLOEXEC
    // keeps both ends out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()) != 0) {
        return;
    }
    m_read_end.reset(ends[0]);
    m_write_end.reset(ends[1]);
    int expected = -1;
    // Only the instance that swaps -1 for its descriptor goes on; a second instance stays
    // inactive, and its pair is closed with its members.
    if (!g_write_fd.compare_exchange_strong(expected, m_write_end.get())) {
        return;
    }
    if (!install_handlers()) {
        g_write_fd.store(-1);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_read_end.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &terminationSignals::onSignalled);
    m_active = true;
}

terminationSignals::~terminationSignals() {
    if (!m_active) {
        return;
    }
    restore_handlers();
    g_write_fd.store(-1);
}

void terminationSignals::onSignalled() {
    std::array<unsigned char, 16> received{};
    // At most 16 bytes are read per wake-up; any bytes left make the notifier fire again.
    const ssize_t count = ::read(m_read_end.get(), received.data(), received.size());
    // The same request twice is one quit; the first signal names it.
    if (count > 0) {
        emit terminationRequested(received[0]);
    }
}

}  // namespace valmon::halvex
