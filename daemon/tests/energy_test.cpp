/*
 * Checks the daemon's ENERGY request and its ENERGY_PUSH notice against a watt-hour history
 * written through the watthour fixture. Each request line names a period by its first date, and
 * the reply lists one value per hour, day or month of that period. A slot with no stored data is
 * reported as zero, and so is every slot of a date that does not parse. The push reports the hour
 * just stored together with its day, month and year totals, and a second fixture shows it reaching
 * a user-socket client when the hourly sampling crosses the hour.
 */
#include "daemon/src/energy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon/src/protocol.h"
#include "daemon/tests/socket_fixture.h"
#include "daemon/tests/watthour_fixture.h"
#include "tests/support/files.h"

namespace valmond {
namespace {

using namespace std::chrono_literals;
using valmon::test_support::write_file;

// "v0,v1,..." with `value` at `index` and zeros elsewhere.
std::string values(std::size_t count, std::vector<std::pair<std::size_t, int>> set = {}) {
    // For example, values(7, {{3, 7}}) gives "0,0,0,7,0,0,0".
    std::vector<int> cells(count, 0);
    for (const auto& [index, value] : set) {
        cells[index] = value;
    }
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(cells[i]);
    }
    return text;
}

std::string zeros(std::size_t count) {
    return values(count);
}

// 2024 is a leap year; the file of 2024 was created on 5 March, when the daemon started.
class EnergyRequest : public testing::WattHourFixture {
protected:
    void SetUp() override {
        WattHourFixture::SetUp();
        set_date(2024, 3, 5, 15, 0, 30);
        restoreWattageHourDictionary();
        // Two hours are stored, 7 at midnight on 4 March and 405 at 14:00 on 5 March, and every
        // expected total below is built from these.
        saveWattageHourPropertyList(local(2024, 3, 4, 0), 7);
        saveWattageHourPropertyList(local(2024, 3, 5, 14), 405);
    }

    static std::string ask(std::string request, bool* result = nullptr) {
        std::string reply;
        const bool ok = ipc_process_request(request, reply, false);
        if (result != nullptr) {
            *result = ok;
        }
        return reply;
    }
};

TEST_F(EnergyRequest, AnswersEveryFormFromTheHistory) {
    // A week runs seven days from the requested day and crosses month ends, so from 29 February,
    // index 4 is 4 March (7) and index 5 is 5 March (405). A month has one entry per day, 29 for a
    // leap February and 28 otherwise. The year puts 7 + 405 = 412 in March. min_date is the 2024
    // file's creation date, 5 March, even though an hour of 4 March is stored.
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"min_date", "min_date=20240305"},
        {"day=20240305", "day=" + values(24, {{14, 405}})},
        {"day=20240304", "day=" + values(24, {{0, 7}})},
        {"day=20240306", "day=" + zeros(24)},  // a day without hours
        {"week=20240301", "week=" + values(7, {{3, 7}, {4, 405}})},
        {"week=20240227", "week=" + values(7, {{6, 7}})},  // 27 to 29 February, 1 to 4 March
        {"week=20240229", "week=" + values(7, {{4, 7}, {5, 405}})},
        {"month=202403", "month=" + values(31, {{3, 7}, {4, 405}})},
        {"month=202402", "month=" + zeros(29)},
        {"month=202302", "month=" + zeros(28)},  // no file for 2023
        {"month=202002", "month=" + zeros(29)},
        {"year=2024", "year=" + values(12, {{2, 412}})},
        {"year=2023", "year=" + zeros(12)},
        {"year=0000", "year=" + zeros(12)},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(ask("ENERGY\n" + c.line + "\n\n", &ok), "ENERGY\n" + c.answer + "\n\n");
        EXPECT_TRUE(ok) << c.line;
    }
}

TEST_F(EnergyRequest, AnInvalidDateIsAnsweredAsOneWithoutData) {
    // Day and week replies keep their fixed 24 and 7 zeros for a bad date, while a bad month has
    // no day count, so its list is left empty.
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"day=20240100", "day=" + zeros(24)},
        {"day=20240132", "day=" + zeros(24)},
        {"day=20240230", "day=" + zeros(24)},
        {"day=20230229", "day=" + zeros(24)},
        {"day=20241305", "day=" + zeros(24)},
        {"day=20240005", "day=" + zeros(24)},
        {"day=2024035", "day=" + zeros(24)},
        {"day=202403050", "day=" + zeros(24)},
        {"day=2024-3-5", "day=" + zeros(24)},
        {"day=+2024035", "day=" + zeros(24)},
        {"day=", "day=" + zeros(24)},
        {"week=202401-5", "week=" + zeros(7)},
        {"week=20240100", "week=" + zeros(7)},
        {"week=20240399", "week=" + zeros(7)},
        {"week=-0240305", "week=" + zeros(7)},
        {"month=202400", "month="},
        {"month=202413", "month="},
        {"month=2024 3", "month="},
        {"year=20x4", "year=" + zeros(12)},
        {"year=-1", "year=" + zeros(12)},
        // A bare key keeps the value of the line before, as the line splitter leaves it.
        {"day", "day=" + zeros(24)},
        // Over-long values are cut, and then no date.
        {"day=20240305" + std::string(80, '0'), "day=" + zeros(24)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask("ENERGY\n" + c.line + "\n\n"), "ENERGY\n" + c.answer + "\n\n") << c.line;
    }
}

TEST_F(EnergyRequest, LinesAreAnsweredInTheirOrderAndUnknownOnesSkipped) {
    // Day=20240305 differs only in case and is skipped like foo=1, and the other lines are
    // answered in the order they came.
    EXPECT_EQ(ask("ENERGY\nday=20240305\nfoo=1\nmin_date\nDay=20240305\nyear=2024\n\n"),
              "ENERGY\nday=" + values(24, {{14, 405}}) +
                  "\nmin_date=20240305\nyear=" + values(12, {{2, 412}}) + "\n\n");
    // A bare key after a valued one takes that value along.
    EXPECT_EQ(
        ask("ENERGY\nday=20240305\nweek\n\n"),
        "ENERGY\nday=" + values(24, {{14, 405}}) + "\nweek=" + values(7, {{0, 405}}) + "\n\n");

    bool ok = true;
    // When no line is answered, the reply is only the header and the result is false.
    EXPECT_EQ(ask("ENERGY\nfoo=1\nmin_date_x\n\n", &ok), "ENERGY\n\n");
    EXPECT_FALSE(ok);
    std::string reply;
    // An empty body is rejected, while a bare ENERGY header succeeds with nothing to add.
    EXPECT_FALSE(get_energy_response("", reply, MODE_REPLY));
    EXPECT_TRUE(get_energy_response("ENERGY", reply, MODE_REPLY));
    EXPECT_EQ(reply, "");
}

TEST_F(EnergyRequest, MinDateIsTheOldestFileOrToday) {
    // An eight-digit date in an older year's file makes that date the oldest.
    write_file(history_path(2023),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>date</key>"
               "<string>20230611</string></dict></plist>");
    EXPECT_EQ(ask("ENERGY\nmin_date\n\n"), "ENERGY\nmin_date=20230611\n\n");

    // A date that is not 8 digits is not passed on.
    write_file(history_path(2023),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>date</key>"
               "<string>2023\n\nSTATUS</string></dict></plist>");
    reset_watthour_history();
    // The newline in the rewritten date fails the eight-digit rule, so min_date falls back to the
    // 2024 file's 5 March.
    EXPECT_EQ(ask("ENERGY\nmin_date\n\n"), "ENERGY\nmin_date=20240305\n\n");

    reset_watthour_history();
    // Without the configuration directory there is no history file at all, so min_date is the
    // current day.
    std::filesystem::remove_all(valmon::paths::config_dir());
    set_date(2024, 3, 7, 9);
    EXPECT_EQ(ask("ENERGY\nmin_date\n\n"), "ENERGY\nmin_date=20240307\n\n");
}

TEST_F(EnergyRequest, ThePushCarriesTheStoredPeriodAndItsNewTotals) {
    const std::string expected = "ENERGY_PUSH\ndate=2024030514\nday=405\nmonth=405\nyear=412\n\n";
    set_date(2024, 3, 5, 14, 0, 30);
    reset_watthour_history();
    std::filesystem::remove_all(valmon::paths::config_dir());
    // draw(900, 45000) yields 405 for a full hour, 900 times 45 percent, and the year adds the 7
    // of 4 March to reach 412.
    draw(900, 45000);
    restoreWattageHourDictionary();
    saveWattageHourPropertyList(local(2024, 3, 4, 0), 7);
    start_timertask(TIMER_WATT, 60.0);
    advance(1h);  // the 15:00:30 tick stores the 14:00 hour

    std::string push;
    EXPECT_TRUE(ipc_process_push(NOTICE_ENERGY, push));
    EXPECT_EQ(push, expected);
    // A client asking for ENERGY_PUSH gets the same text that the notice carries.
    EXPECT_EQ(ask("ENERGY_PUSH\n\n"), expected);
}

TEST_F(EnergyRequest, AloneModeAnswersNothing) {
    // In alone mode, both the request and the push request fail with an empty reply.
    set_alone_mode(true);
    bool ok = true;
    EXPECT_EQ(ask("ENERGY\nmin_date\n\n", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ask("ENERGY_PUSH\n\n", &ok), "");
    EXPECT_FALSE(ok);
}

// The push reaches a client of the user socket when the sampling sees the hour change.
class EnergyPushDelivery : public testing::SocketFixture {
protected:
    void SetUp() override {
        SocketFixture::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::filesystem::create_directories(root_.file("/etc"));
        testing::reset_watthour_state();
    }
    void TearDown() override {
        stop_timertask(TIMER_WATT);
        testing::reset_watthour_state();
        SocketFixture::TearDown();
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(EnergyPushDelivery, AnHourChangePushesToUserClients) {
    listen();
    const testing::UniqueFd user = connected(IPC_MODE_USER);
    // 2024-03-05 14:00:30
    loop_.clock().set_wall(std::chrono::system_clock::from_time_t(1'709'647'230));
    // These values give the same 405 for the hour as draw(900, 45000), and with no other hour
    // stored, the year total is also 405.
    ups_data.property.output_ratting_watt = 900'000;
    ups_data.status.percent_load = 45'000;
    restoreWattageHourDictionary();
    start_timertask(TIMER_WATT, 60.0);
    // Sampling every 60 seconds from 14:00:30 keeps 59 minutes inside the 14:00 hour, so nothing
    // is pushed until the tick at 15:00:30 stores that hour.
    loop_.advance(59min);
    EXPECT_EQ(read_available(user.get()), "");
    loop_.advance(1min);
    EXPECT_EQ(read_available(user.get()),
              "ENERGY_PUSH\ndate=2024030514\nday=405\nmonth=405\nyear=405\n\n");
}

}  // namespace
}  // namespace valmond
