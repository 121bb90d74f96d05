#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon/src/config.h"
#include "daemon/src/daemon.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/events.h"
#include "daemon/src/log.h"
#include "daemon/src/reconnect_pause.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"
#include "daemon/tests/fake_driver.h"
#include "daemon/tests/service_fixture.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond::testing {

// A service-mode daemon on a virtual clock under a temporary root, with the fake driver bound
// to ups_data, a log, a device cache directory and one user-socket client that receives the
// pushes. Readings go through onstatus_updated as the driver sends them.
class EventFixture : public ServiceFixture {
protected:
    void attach_driver() override {
        dev_start(ups_data);
        fake_driver().calls.clear();
    }

    void advance(valmon::runloop::Duration d) { loop_.advance(d); }
    std::int64_t now() const { return current_epoch_seconds(); }

    // One hot-plug connection attempt, as after a plug-in notice.
    void connect() {
        ontry_connection();
        serve();
    }
    // The removal callback's report.
    static void lose() {
        note_device_removed();
        onstatus_updated(valmon::FIELD_COMM_LOST, 0, 1);
    }

    // Readings as the driver reports them: the field is stored, then dispatched.
    static void read_flag(int id, bool& field, bool value) {
        const bool old = field;
        field = value;
        onstatus_updated(id, old, value);
    }
    static void read_util_present(bool value) {
        read_flag(valmon::FIELD_UTIL_PRESENT, ups_data.status.util_present, value);
    }
    static void read_discharging(bool value) {
        read_flag(valmon::FIELD_BATT_DISCHARGING, ups_data.status.batt_discharging, value);
    }
    static void read_util_volt(std::int32_t millivolts) {
        const std::int32_t old = ups_data.status.util_volt;
        ups_data.status.util_volt = millivolts;
        onstatus_updated(valmon::FIELD_UTIL_VOLT, old, millivolts);
    }

    // The pushes (or anything else) the client has received since the last call.
    std::string received() {
        serve();
        return read_available(client_.get());
    }

    // The log's fixed messages (those of the event logic) without their time stamps.
    std::vector<std::string> log_messages() const {
        std::string text;
        std::vector<std::string> messages;
        if (!valmon::fs::read_file(valmon::paths::log_file(), text, 1 << 20)) {
            return messages;
        }
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            const std::size_t tab = line.find('\t');
            const std::string message = tab == std::string::npos ? line : line.substr(tab);
            if (std::find(log_strings.begin(), log_strings.end(), message) != log_strings.end()) {
                messages.push_back(message);
            }
            start = end;
        }
        return messages;
    }

    static bool flag(int id) { return is_status_property_changed(id); }

    FakeDriverScope fake_;
};

}  // namespace valmond::testing
