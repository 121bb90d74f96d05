#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/ups_record.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"
#include "daemon/tests/daemon_loop.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "tests/support/scoped_root.h"

namespace valmond::testing {

// Service mode, a UPS not yet heard from, no period running and nothing cached.
inline void reset_watthour_state() {
    set_alone_mode(false);
    ups_data = valmon::ups_record{};
    reset_watt_sampling();
    reset_watthour_history();
}

// The watt-hour history under a temporary root, in UTC, on a run loop with a virtual clock
// whose wall time the test sets.
class WattHourFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        reset();
    }
    void TearDown() override {
        stop_timertask(TIMER_WATT);
        reset();
        ::unsetenv("TZ");
        ::tzset();
    }
    static void reset() { reset_watthour_state(); }

    void set_date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        loop_.clock().set_wall(std::chrono::system_clock::from_time_t(::timegm(&tm)));
    }
    void advance(valmon::runloop::Duration d) { loop_.advance(d); }

    // The UPS's rating in W and its load in thousandths of a percent.
    static void draw(int rating_watts, int load_thousandths_percent) {
        ups_data.property.output_ratting_watt = rating_watts * 1000;
        ups_data.status.percent_load = load_thousandths_percent;
    }

    static std::tm local(int year, int month, int day, int hour) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        return tm;
    }

    static std::string history_path(int year) { return valmon::paths::watt_history_file(year); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::string read_text(const std::string& path) {
        std::string text;
        EXPECT_TRUE(valmon::fs::read_file(path, text, 1 << 24)) << path;
        return text;
    }

    // One cell as the history holds it; -1 when there is no data.
    static std::int64_t cell(int year, int month, int day, int index) {
        watt_cells cells;
        EXPECT_TRUE(getWattageHour(year, month, day, cells));
        return cells && index < static_cast<int>(cells->size()) ? (*cells)[index] : -1;
    }

    valmon::test_support::ScopedRoot root_{"vmwatt", {"/etc"}};
    DaemonLoop loop_;
};

}  // namespace valmond::testing
