/*
 * Notes the first of SIGTERM, SIGINT or SIGHUP in a flag that the installer polls between its
 * steps, and blocks or unblocks those three signals together. `catch_stop_signals` installs the
 * noting handler, and `stopped` turns the note into an error message.
 */
#include "tools/installer/stop_signals.h"

#include <signal.h>

#include <array>

namespace valmon::installer {

namespace {

constexpr std::array<int, 3> kStopSignals{SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_stop_signal = 0;

void note_stop(int signal) {
    // Only the first signal is kept, so with SIGTERM then SIGINT, `stop_signal` still returns
    // SIGTERM's number.
    if (g_stop_signal == 0) {
        g_stop_signal = signal;
    }
}

void mask_stop_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    ::sigprocmask(how, &set, nullptr);
}

}  // namespace

void handle_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

void catch_stop_signals() {
    // Interrupted calls go on: the steps look at the note themselves.
    handle_stop_signals(note_stop);
}

void block_stop_signals() {
    mask_stop_signals(SIG_BLOCK);
}

void unblock_stop_signals() {
    mask_stop_signals(SIG_UNBLOCK);
}

int stop_signal() {
    return g_stop_signal;
}

bool stopped(std::string& error) {
    if (stop_signal() == 0) {
        return false;
    }
    // A SIGINT, for example, reads "interrupted by signal 2".
    error = "interrupted by signal " + std::to_string(stop_signal());
    return true;
}

}  // namespace valmon::installer
