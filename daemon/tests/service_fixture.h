#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "daemon/src/config.h"
#include "daemon/src/daemon.h"
#include "daemon/src/events.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/shutdown.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"
#include "daemon/src/watthour_history.h"
#include "daemon/tests/socket_fixture.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond::testing {

// A service-mode daemon on a virtual clock in UTC under a temporary root: its module state as at
// a fresh start, a log directory, a driver that the subclass binds to ups_data, and one
// user-socket client that receives the pushes.
class ServiceFixture : public SocketFixture {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        SocketFixture::SetUp();
        // /etc as on any system: the daemon makes its own directory in it, never /etc itself.
        std::filesystem::create_directories(root_.file("/var/log"));
        std::filesystem::create_directories(root_.file("/etc"));
        reset_watt_sampling();
        set_alone_mode(false);
        setting_init(daemon_setting);
        reset_service_state();
        attach_driver();
        listen();
        client_ = connected(IPC_MODE_USER);
    }
    void TearDown() override {
        for (const int id : {TIMER_DEV_REG, TIMER_DEV_CONNECT, TIMER_WATT,
                             TIMER_MONITOR_POWER_EVENT, TIMER_MONITOR_PLIST_EVENT}) {
            stop_timertask(id);
        }
        detach_driver();
        client_ = UniqueFd{};
        reset_service_state();
        SocketFixture::TearDown();
        ::unsetenv("TZ");
        ::tzset();
    }

    // Binds the driver under test to ups_data; the device layer is started here.
    virtual void attach_driver() = 0;
    // Undoes what attach_driver set up beyond the device layer.
    virtual void detach_driver() {}

    static void clear_log() { std::filesystem::remove(valmon::paths::log_file()); }
    static std::string cache_text() {
        std::string text;
        valmon::fs::read_file(valmon::paths::device_cache(), text, 1 << 16);
        return text;
    }
    static bool cache_exists() { return std::filesystem::exists(valmon::paths::device_cache()); }

    UniqueFd client_;

private:
    // What one test leaves behind must not reach the next: the record, the event state and the
    // cached history.
    static void reset_service_state() {
        reset_watthour_history();
        ups_data = valmon::ups_record{};
        g_utility_failed = false;
        init();
        reset_power_event_monitor();
        reset_reconnect_pause();
    }
};

}  // namespace valmond::testing
