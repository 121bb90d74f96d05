/*
 * Counts installer steps and, when the environment asks, holds the process at one of them: it
 * writes its pid and the step to a file and waits until the file is gone or a stop signal comes.
 */
#include "tools/installer/hold_point.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/auth/authorization.h"
#include "tools/installer/stop_signals.h"

namespace valmon::installer {

namespace {

constexpr std::chrono::milliseconds kHoldPoll{5};

long g_steps_done = 0;

// Missing or unparsable text gives 0, which never matches a count, since the first step raises it
// to 1.
long hold_at() {
    const char* const text = std::getenv("VALMON_INSTALLER_HOLD_AT");
    long value = 0;
    if (text == nullptr ||
        std::from_chars(text, text + std::char_traits<char>::length(text), value).ec !=
            std::errc{}) {
        return 0;
    }
    return value;
}

}  // namespace

void step_done(std::string_view what) {
    ++g_steps_done;
    const char* const file = std::getenv("VALMON_INSTALLER_HOLD_FILE");
    if (file == nullptr || hold_at() != g_steps_done || auth::running_for_another_user()) {
        return;
    }
    {
        // Closed at the end of this block, so the file is complete before the wait starts.
        std::ofstream out(file);
        out << ::getpid() << ' ' << what << '\n';
    }
    std::error_code ec;
    while (std::filesystem::exists(file, ec) && stop_signal() == 0) {
        std::this_thread::sleep_for(kHoldPoll);
    }
    // Gone either way: the test sees that the stop reached this process.
    std::filesystem::remove(file, ec);
}

}  // namespace valmon::installer
