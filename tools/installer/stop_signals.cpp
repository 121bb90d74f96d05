#include "tools/installer/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace valmon::installer {

namespace {

volatile sig_atomic_t g_stop_signal = 0;

void note_stop(int signal) {
    if (g_stop_signal == 0) {
        g_stop_signal = signal;
    }
}

}  // namespace

void handle_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void catch_stop_signals() {
    // Interrupted calls go on: the steps look at the note themselves.
    handle_stop_signals(note_stop);
}

int stop_signal() {
    return g_stop_signal;
}

}  // namespace valmon::installer
