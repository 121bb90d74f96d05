/*
 * Tracks runs of failed UPS connections and the growing pause before the next attempt, all in the
 * shared g_reconnect. A loss within kSteady of being established, unless the device was reported
 * removed, counts as a failure, and so does a failed set-up. The first failure of a run sets a 1 s
 * pause, and each later one doubles it up to 30 s. A run ends when a connection holds for kSteady,
 * through a one-shot timer that calls on_steady, or when a loss comes late. Both timers live on
 * daemon_loop.
 */
#include "daemon/src/reconnect_pause.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/log.h"

namespace valmond {
namespace {

using valmon::runloop::Duration;
using valmon::runloop::kNoSource;
using valmon::runloop::MonoTime;
using valmon::runloop::SourceId;

// A connection that has held this long ends a run; one lost sooner is a failure of the run.
constexpr Duration kSteady = std::chrono::seconds{10};
// The pause doubles from here with each failure of a run: 1, 2, 4, 8, 16, then capped at 30 s.
constexpr Duration kFirstPause = std::chrono::seconds{1};
constexpr Duration kLongestPause = std::chrono::seconds{30};

struct reconnect_state {
    std::optional<MonoTime> established_at;
    std::optional<MonoTime> failed_at;  // the last loss or failed set-up
    // Set by note_device_removed and cleared at the next loss, so only that one loss is spared.
    bool removed{false};
    // Zero outside a run.
    Duration pause{0};
    int failures{0};  // of the run going on; 0 when there is none
    SourceId steady_timer{kNoSource};
    SourceId retry_timer{kNoSource};
};

// The one state every function here shares; reset_reconnect_pause replaces it whole.
reconnect_state g_reconnect;

MonoTime now() {
    return daemon_loop().clock().now();
}

// Clearing the id keeps a later call from removing the same source twice.
void stop_timer(SourceId& timer) {
    if (timer != kNoSource) {
        daemon_loop().remove(timer);
        timer = kNoSource;
    }
}

void stop_steady_timer() {
    stop_timer(g_reconnect.steady_timer);
}

void end_run() {
    g_reconnect.failures = 0;
    g_reconnect.pause = Duration::zero();
}

// True when this failure begins a run.
bool count_failure() {
    // Failures 0 give 1 s. A pause of 4 s becomes 8 s. A pause of 16 s becomes min(32, 30) = 30 s.
    g_reconnect.pause =
        g_reconnect.failures == 0 ? kFirstPause : std::min(g_reconnect.pause * 2, kLongestPause);
    return ++g_reconnect.failures == 1;
}

void on_steady() {
    g_reconnect.steady_timer = kNoSource;  // a one-shot timer is gone once it fired
    log_formatted("\tCommunication is steady again after %d failed connections.\n",
                  g_reconnect.failures);
    end_run();
}

}  // namespace

void note_device_removed() {
    g_reconnect.removed = true;
}

void note_connection_established() {
    stop_timer(g_reconnect.retry_timer);
    g_reconnect.established_at = now();
    // Outside a run, the connection is logged at once. Inside one, the log waits for on_steady
    // after kSteady, and a loss before then keeps the run going.
    if (g_reconnect.failures == 0) {
        record_log(log_strings[2]);
        return;
    }
    // A steady timer left from an earlier connection is removed so that only one can fire.
    stop_steady_timer();
    g_reconnect.steady_timer = daemon_loop().add_timer(kSteady, Duration::zero(), on_steady);
}

void note_connection_lost() {
    stop_steady_timer();
    const MonoTime at = now();
    // Established at 0 s and lost at 4 s is a failure, since 4 < 10. A loss with no recorded
    // establishment is not.
    const bool failed_soon = g_reconnect.established_at && !g_reconnect.removed &&
                             at - *g_reconnect.established_at < kSteady;
    g_reconnect.established_at.reset();
    g_reconnect.removed = false;
    g_reconnect.failed_at = at;
    // A late loss or a removal ends any run and is logged as an ordinary loss.
    if (!failed_soon) {
        end_run();
        record_log(log_strings[1]);
        return;
    }
    // Only the first failure of a run is logged; later ones only lengthen the pause.
    if (count_failure()) {
        record_log(log_strings[1]);
        record_log(
            "\tThe UPS failed right after connecting: it is tried again after a pause that grows "
            "while it keeps failing.\n");
    }
}

void note_setup_failed() {
    // No connection was made here, so the failure counts without looking at established_at.
    g_reconnect.failed_at = now();
    if (count_failure()) {
        record_log(
            "\tThe UPS does not answer as it is set up: it is tried again after a pause that "
            "grows while it keeps failing.\n");
    }
}

void retry_connection_after_pause(void (*attempt)()) {
    stop_timer(g_reconnect.retry_timer);
    g_reconnect.retry_timer =
        daemon_loop().add_timer(reconnect_pause_left(), Duration::zero(), [attempt] {
            g_reconnect.retry_timer = kNoSource;  // a one-shot timer is gone once it fired
            attempt();
        });
}

Duration reconnect_pause_left() {
    if (!g_reconnect.failed_at) {
        return Duration::zero();
    }
    // A pause already over gives zero, never a negative duration. Failed at 100 s with a 4 s pause
    // leaves 3 s at 101 s and none at 106 s.
    return std::max(Duration::zero(), *g_reconnect.failed_at + g_reconnect.pause - now());
}

void reset_reconnect_pause() {
    // Without a loop, the timer ids are only forgotten with the state, not removed.
    if (daemon_loop_or_null() != nullptr) {
        stop_timer(g_reconnect.steady_timer);
        stop_timer(g_reconnect.retry_timer);
    }
    g_reconnect = reconnect_state{};
}

}  // namespace valmond
