/*
 * Exercises the watt-hour history: a TIMER_WATT sample each minute turns the UPS rating and load
 * into watts, each hour's energy goes into a property-list file for its year, and queries read
 * hour, day, month and week cells back. WattSampling drives sampling on the fixture's virtual
 * clock. WattHistoryFiles checks how files are created, written back unchanged, set aside when
 * damaged and rebuilt when malformed, and WattQuery covers weeks, month lengths and the oldest
 * date. In these tests a -1 from cell means that no array was read there.
 */
#include "daemon/src/watthour.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "daemon/src/daemon.h"
#include "daemon/src/protocol.h"
#include "daemon/src/watthour_document.h"
#include "daemon/tests/watthour_fixture.h"
#include "platform/plist/plist.h"
#include "tests/support/files.h"

namespace valmond {
namespace {

using namespace std::chrono_literals;
using testing::WattHourFixture;
using valmon::test_support::write_file;

// Fixture names are joined to the configured fixtures directory and normalised, so the path
// compares the same however that directory is spelled.
std::string fixture_file(const std::string& name) {
    return (std::filesystem::path(VALMON_FIXTURES_DIR) / name).lexically_normal().string();
}

// In these tests the three entries match the last stored hour's cell, its day's cell in the month
// array and its month's cell in the year array.
std::vector<std::int64_t> totals() {
    std::vector<std::int64_t> out;
    getCurrentPeriodWattageHour(out);
    return out;
}

class WattSampling : public WattHourFixture {
protected:
    // Starts sampling as communication does: a sample at once, then one a minute.
    void start_sampling() {
        // The history is restored before the timer starts, so the first sample finds the year's
        // file already loaded or created.
        restoreWattageHourDictionary();
        start_timertask(TIMER_WATT, 60.0);
    }
};

TEST_F(WattSampling, AFullHourAtASteady405WattsStores405AndHalfAnHour202) {
    set_date(2026, 3, 5, 14, 0, 30);
    // 900 W times 45000 thousandths of a percent (45 %) is 405 W, so sixty one-minute samples make
    // 405 Wh.
    draw(900, 45000);  // 900 W at 45 %
    start_sampling();
    advance(59min + 30s);  // 60 samples, 14:00:30 to 14:59:30
    EXPECT_EQ(cell(2026, 3, 5, 14), 0);

    advance(1min);  // 15:00:30 sees the new hour: it stores and is not counted itself
    // A month array's index is the day minus one (day 5 is index 4), and a year array's index is
    // the month minus one (March is index 2).
    EXPECT_EQ(cell(2026, 3, 5, 14), 405);
    EXPECT_EQ(cell(2026, 3, 0, 4), 405);
    EXPECT_EQ(cell(2026, 0, 0, 2), 405);
    EXPECT_EQ(totals(), (std::vector<std::int64_t>{405, 405, 405}));

    advance(30min + 29s);  // 30 samples, 15:01:30 to 15:30:30, then 59 s of the last minute
    stop_timertask(TIMER_WATT);
    store_watthour();  // as when communication is lost
    // Thirty minutes at 405 W is 202.5 Wh, and the cell keeps 202, dropping the fraction; the day
    // and month totals become 405 + 202 = 607.
    EXPECT_EQ(cell(2026, 3, 5, 15), 202);
    EXPECT_EQ(totals(), (std::vector<std::int64_t>{202, 607, 607}));

    // The store dropped the samples: another store adds nothing.
    store_watthour();
    EXPECT_EQ(cell(2026, 3, 5, 15), 202);
}

TEST_F(WattSampling, PeriodsRollOverIntoTheNextDayMonthAndYear) {
    const struct {
        int year, month, day;  // the last day of the old period
        int next_year, next_month, next_day;
    } cases[] = {
        {2026, 3, 5, 2026, 3, 6},
        {2026, 3, 31, 2026, 4, 1},
        {2028, 2, 28, 2028, 2, 29},
        {2026, 12, 31, 2027, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        reset();
        std::filesystem::remove_all(valmon::paths::config_dir());
        // Starting at 23:30:30 puts thirty samples in the old day's last hour, so each of its
        // cells gets 202.
        set_date(c.year, c.month, c.day, 23, 30, 30);
        draw(900, 45000);
        start_sampling();
        advance(29min);  // 23:30:30 to 23:59:30
        advance(1min);   // 00:00:30 of the next day stores the old hour
        EXPECT_EQ(cell(c.year, c.month, c.day, 23), 202);
        EXPECT_EQ(cell(c.year, c.month, 0, c.day - 1), 202);
        EXPECT_EQ(cell(c.year, 0, 0, c.month - 1), 202);
        // The new day has no hours yet, and a new year no file until its first use, which this
        // query is: the file is then created with today's hours at zero.
        const bool new_year = c.next_year != c.year;
        // Inside one year, the next day has no hours array yet and reads -1. Across a year end,
        // the new year's file does not exist until this query creates it with today's hours at
        // zero.
        EXPECT_EQ(exists(history_path(c.next_year)), !new_year);
        EXPECT_EQ(cell(c.next_year, c.next_month, c.next_day, 0), new_year ? 0 : -1);

        advance(1h);  // 59 samples, 00:01:30 to 00:59:30; the first store of the new day
        // The sample that stores is not counted, so 59 minutes at 405 W gives 398.25 Wh, kept as
        // 398.
        EXPECT_EQ(cell(c.next_year, c.next_month, c.next_day, 0), 398);
        // The month total adds the old day's 202 only when both days fall in one month; otherwise
        // the new month starts at 398.
        const std::int64_t month_total = c.next_month == c.month ? 202 + 398 : 398;
        EXPECT_EQ(totals(), (std::vector<std::int64_t>{398, 398, month_total}));
        if (new_year) {
            EXPECT_EQ(cell(c.year, 12, 31, 23), 202) << "the old year's file keeps its period";
            // The new year's file carries its own first day as its date, not the old year's.
            EXPECT_NE(read_text(history_path(c.next_year)).find("<string>20270101</string>"),
                      std::string::npos);
        }
        stop_timertask(TIMER_WATT);
    }
}

TEST_F(WattSampling, TheSameHourOfAnotherDayIsANewPeriod) {
    set_date(2026, 3, 5, 14, 10, 0);
    draw(900, 45000);
    start_sampling();
    advance(9min);                                              // 10 samples
    // The wall clock jumps to the same hour of the next day, so the following sample must treat
    // that as a new period even though the hour number is unchanged.
    loop_.clock().set_wall(loop_.clock().wall() + 24h - 9min);  // the next day at 14:10
    advance(1min);
    // Ten minutes at 405 W is 67.5 Wh, stored as 67; the new day's cell is still absent.
    EXPECT_EQ(cell(2026, 3, 5, 14), 67);  // 10 samples: a sixth of 405
    EXPECT_EQ(cell(2026, 3, 6, 14), -1);
}

TEST_F(WattSampling, LargeLoadsDoNotOverflow) {
    set_date(2026, 3, 5, 14, 0, 30);
    draw(30000, 100000);  // 30 kW at full load: 3e9 before the division
    start_sampling();
    advance(1h);
    // Rating times load exceeds the range of a 32-bit int, but the hour must still come out as
    // exactly 30000 Wh.
    EXPECT_EQ(cell(2026, 3, 5, 14), 30000);
}

TEST_F(WattSampling, AStopSignalStoresTheRunningHourOnce) {
    std::filesystem::create_directories(root_.file("/var/log"));
    set_date(2026, 3, 5, 14, 0, 30);
    draw(900, 45000);
    start_sampling();
    advance(19min + 40s);  // 20 samples, the last 40 s before the stop
    // The stop stores what has been sampled so far, so the store_watthour that follows adds
    // nothing more.
    quit(SIGTERM);
    stop_timertask(TIMER_WATT);
    EXPECT_EQ(cell(2026, 3, 5, 14), 132);  // 19 min 40 s at 405 W
    store_watthour();
    EXPECT_EQ(cell(2026, 3, 5, 14), 132);

    // The daemon starts again within the hour; its first store adds to the same cell.
    reset_watthour_history();
    // From 14:20:10 plus five minutes, the restart samples 35 times within the same hour: 35
    // minutes at 405 W is 236.25 Wh, which is added as 236 to the 132 already stored.
    loop_.clock().set_wall(loop_.clock().wall() + 5min);  // 14:25:10
    start_sampling();
    advance(35min);  // 35 samples to 14:59:10, then 15:00:10 stores them
    EXPECT_EQ(cell(2026, 3, 5, 14), 132 + 236);
}

// A stop stores the time that passed since the first sample, however often the daemon restarts.
TEST_F(WattSampling, StopsSoonAfterAStartStoreOnlyTheSecondsThatPassed) {
    set_date(2026, 3, 5, 14, 0, 30);
    draw(30000, 100000);  // 30 kW: 8 Wh a second
    restoreWattageHourDictionary();
    for (int run = 0; run < 20; ++run) {
        start_timertask(TIMER_WATT, 60.0);  // communication: a sample at once
        advance(2s);
        stop_timertask(TIMER_WATT);
        store_watthour();  // the stop
    }
    // Two seconds at 30 kW is about 16.7 Wh, stored as 16 each run, so twenty runs give 320 and
    // the samples taken at each start add nothing of their own.
    EXPECT_EQ(cell(2026, 3, 5, 14), 20 * 16);
}

TEST_F(WattSampling, AloneModeKeepsNoHistoryAndPushesNothing) {
    set_alone_mode(true);
    set_date(2026, 3, 5, 14, 0, 30);
    draw(900, 45000);
    start_sampling();
    advance(2h);
    // In alone mode not even the configuration directory is created, and no energy notice is
    // pushed.
    EXPECT_FALSE(std::filesystem::exists(valmon::paths::config_dir()));
    std::string push;
    EXPECT_FALSE(ipc_process_push(NOTICE_ENERGY, push));
    EXPECT_EQ(push, "");
}

class WattHistoryFiles : public WattHourFixture {};

TEST_F(WattHistoryFiles, ANewFileHoldsEveryMonthAndTodaysHours) {
    ::umask(0);  // the modes must not depend on it
    set_date(2028, 2, 10, 9);
    restoreWattageHourDictionary();
    ::umask(022);

    struct stat st {};
    ASSERT_EQ(::stat(valmon::paths::config_dir().c_str(), &st), 0);
    // Sampling under a zero umask shows that the directory's mode is set to 0755 explicitly rather
    // than taken from the umask.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const auto parsed = valmon::plist::from_xml(read_text(history_path(2028)));
    ASSERT_TRUE(parsed);
    const valmon::plist::Node root = parsed->node();
    // Sixteen entries: version, date, the year's array, the twelve month arrays and today's hours.
    EXPECT_EQ(plist_dict_get_size(root.raw()), 16u);
    EXPECT_EQ(root.get("version").string(), "1.0");
    EXPECT_EQ(root.get("date").string(), "20280210");
    EXPECT_EQ(root.get("2028").size(), 12u);
    // 2028 is a leap year, so February's array holds 29 cells.
    const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(root.get(watt_history_key(2028, month, 0)).size(),
                  static_cast<std::size_t>(days[month - 1]))
            << month;
    }
    EXPECT_EQ(root.get("20280210").size(), 24u);
    EXPECT_EQ(cell(2028, 2, 10, 23), 0);
    // Asked for 2027, the same query gives February 28 days.
    EXPECT_EQ(getLastDayofMonth(2027, 2), 28);
}

TEST_F(WattHistoryFiles, AFixtureFileIsStoredBackAsTheSameXml) {
    set_date(2025, 3, 5, 14, 30);
    const std::string original = read_text(fixture_file("watthistory2025.plist"));
    write_file(history_path(2025), original);

    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 3, 5, 13), 0));
    // Storing zero into an hour leaves the file byte for byte as it was read.
    EXPECT_EQ(read_text(history_path(2025)), original);
    EXPECT_EQ(cell(2025, 3, 5, 13), 1000);
    // Negative values in the file are read back as they stand.
    EXPECT_EQ(cell(2025, 0, 0, 11), -3);

    // Stores into the current day and into a day that has no array yet must together give exactly
    // the stored fixture.
    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 3, 5, 14), 405));
    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 3, 6, 0), 10));
    EXPECT_EQ(read_text(history_path(2025)),
              read_text(fixture_file("watthistory2025-stored.plist")));
}

// Keys of no use to us, values of other types, arrays of another length and integers that
// libplist writes back in their unsigned form all survive a store, in their places.
TEST_F(WattHistoryFiles, WhateverElseAFileHoldsIsStoredBackAsItWas) {
    set_date(2025, 3, 5, 14, 30);
    write_file(history_path(2025), read_text(fixture_file("watthistory2025-odd.plist")));

    // Cells written with a sign or with spaces are read as integers, and an unsigned value near
    // 2^64 is read as -3.
    EXPECT_EQ(cell(2025, 3, 0, 0), 5);   // "+5"
    EXPECT_EQ(cell(2025, 3, 0, 1), 7);   // " 7 "
    EXPECT_EQ(cell(2025, 2, 0, 1), -3);  // 18446744073709551613
    EXPECT_EQ(cell(2025, 2, 0, 2), -3);
    EXPECT_EQ(cell(2025, 3, 5, 23), 23);
    EXPECT_EQ(cell(2025, 0, 0, 1), -1);  // a real among the months
    EXPECT_EQ(cell(2025, 4, 0, 0), -1);  // empty
    EXPECT_EQ(cell(2025, 5, 0, 0), -1);  // a boolean among the days
    EXPECT_EQ(cell(2025, 3, 6, 0), -1);  // a string
    EXPECT_EQ(cell(2025, 2, 30, 0), -1);
    std::optional<std::string> text;
    ASSERT_TRUE(getMinDate(text));
    EXPECT_EQ(text, "20250301");
    ASSERT_TRUE(getPlistVersion(text));
    // The version key in this file is absent or not a string, so the query succeeds with no value.
    EXPECT_EQ(text, std::nullopt);

    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 2, 10, 3), 7));
    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 5, 2, 0), 1));
    ASSERT_TRUE(saveWattageHourPropertyList(local(2025, 3, 6, 1), 2));
    EXPECT_EQ(read_text(history_path(2025)),
              read_text(fixture_file("watthistory2025-odd-stored.plist")));
    // March 6 holds only the 2 just stored, while March's cell in the year array becomes 104.
    EXPECT_EQ(totals(), (std::vector<std::int64_t>{2, 2, 104}));
    EXPECT_EQ(cell(2025, 0, 0, 0), 0);
    EXPECT_EQ(cell(2025, 0, 0, 1), 108);
    EXPECT_EQ(cell(2025, 0, 0, 4), 105);
    EXPECT_EQ(cell(2025, 2, 0, 1), -3);
    EXPECT_EQ(cell(2025, 2, 0, 9), 7);
    EXPECT_EQ(cell(2025, 2, 10, 3), 7);
    EXPECT_EQ(cell(2025, 5, 0, 0), 3);
    EXPECT_EQ(cell(2025, 5, 0, 1), 1);
    EXPECT_EQ(cell(2025, 3, 6, 1), 2);
    EXPECT_EQ(cell(2025, 2, 30, 0), -1);
}

TEST_F(WattHistoryFiles, AStoreThatCannotBeWrittenIsCarriedByTheNext) {
    set_date(2026, 3, 5, 14, 30);
    restoreWattageHourDictionary();
    // A directory in the file's place: the atomic replace cannot rename over it.
    std::filesystem::remove(history_path(2026));
    write_file(history_path(2026) + "/x", "");
    // The write fails and returns false, but the value stays in the history held in memory.
    EXPECT_FALSE(saveWattageHourPropertyList(local(2026, 3, 5, 13), 100));
    EXPECT_EQ(cell(2026, 3, 5, 13), 100);

    std::filesystem::remove_all(history_path(2026));
    // The next store that succeeds writes the earlier hour too, so after the cache is dropped and
    // the file reread, hour 13 still holds 100 and the day holds 105.
    ASSERT_TRUE(saveWattageHourPropertyList(local(2026, 3, 5, 14), 5));
    reset_watthour_history();
    EXPECT_EQ(cell(2026, 3, 5, 13), 100);
    EXPECT_EQ(cell(2026, 3, 0, 4), 105);
}

TEST_F(WattHistoryFiles, ADamagedFileIsSetAsideAndRecordingGoesOn) {
    set_date(2025, 6, 1, 12);
    write_file(history_path(2025), read_text(fixture_file("watthistory2025.plist")));
    set_date(2026, 3, 5, 14, 30);
    const std::string good = read_text(fixture_file("watthistory2025.plist"));
    const std::string damaged[] = {
        "garbage",
        good.substr(0, good.size() / 2),  // cut off mid-write by an older daemon
        "",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>",
    };
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(i);
        // Dropping the cache makes restore read each damaged file from disk.
        reset_watthour_history();
        write_file(history_path(2026), damaged[i]);
        restoreWattageHourDictionary();

        // Each damaged copy is kept, none over an earlier one.
        const std::string aside =
            history_path(2026) + ".corrupt" + (i == 0 ? "" : "." + std::to_string(i));
        EXPECT_EQ(read_text(aside), damaged[i]);
        ASSERT_TRUE(saveWattageHourPropertyList(local(2026, 3, 5, 14), 100));
        EXPECT_EQ(cell(2026, 3, 5, 14), 100);
        EXPECT_EQ(cell(2025, 3, 5, 13), 1000) << "other years are untouched";
    }
    // A damaged file of a past year is left where it is and reads as no data.
    write_file(history_path(2024), "garbage");
    // Only the current year's file is set aside; a past year's file is left untouched.
    EXPECT_EQ(cell(2024, 3, 0, 0), -1);
    EXPECT_EQ(read_text(history_path(2024)), "garbage");
}

TEST_F(WattHistoryFiles, MalformedArraysReadAsMissingAndAreRebuiltByAStore) {
    set_date(2026, 3, 5, 14, 30);
    std::string ints;
    for (int i = 0; i < 10; ++i) {
        ints += "<integer>" + std::to_string(i == 4 ? 7 : 0) + "</integer>";
    }
    write_file(history_path(2026),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>date</key><string>20260101</string>"
               "<key>2026</key><array><integer>1</integer><integer>2</integer></array>"
               "<key>202603</key><array>" +
                   ints +
                   "</array>"
                   "<key>20260305</key><array><string>x</string></array>"
                   "<key>202604</key><string>not an array</string>"
                   "</dict></plist>");
    // An array of the wrong length or holding non-integers, and a key whose value is not an array,
    // all read as -1.
    EXPECT_EQ(cell(2026, 0, 0, 0), -1);
    EXPECT_EQ(cell(2026, 3, 0, 4), -1);
    EXPECT_EQ(cell(2026, 3, 5, 14), -1);
    EXPECT_EQ(cell(2026, 4, 0, 0), -1);
    watt_cells week;
    EXPECT_TRUE(getWeekWattageHour(2026, 3, 28, week));
    // A week from March 28 runs into April, whose entry is a string, so the whole week reads as no
    // value.
    EXPECT_FALSE(week);

    // Whatever integers stood at valid places are kept.
    ASSERT_TRUE(saveWattageHourPropertyList(local(2026, 3, 5, 14), 405));
    // The store rebuilds each array to its full length and keeps the integers that stood at valid
    // places: year cell 0 stays 1, March gets 405, and day 5 becomes 7 + 405.
    EXPECT_EQ(cell(2026, 0, 0, 0), 1);
    EXPECT_EQ(cell(2026, 0, 0, 2), 405);
    EXPECT_EQ(cell(2026, 3, 0, 4), 412);
    EXPECT_EQ(cell(2026, 3, 0, 30), 0);
    EXPECT_EQ(cell(2026, 3, 5, 14), 405);
    EXPECT_EQ(totals(), (std::vector<std::int64_t>{405, 412, 405}));
    ASSERT_TRUE(saveWattageHourPropertyList(local(2026, 4, 1, 0), 1));
    EXPECT_EQ(cell(2026, 4, 0, 0), 1);
}

// Only the keys of the file's own year and calendar name arrays; every other entry reads as no
// data and is written back as it was.
TEST(WattHistoryDocument, OnlyTheYearsOwnKeysNameArrays) {
    const struct {
        const char* key;
        std::size_t cells;
        int month, day;  // where the array would be read
        bool read;
    } cases[] = {
        {"2025", 12, 0, 0, true},      {"202502", 28, 2, 0, true},
        {"20250228", 24, 2, 28, true}, {"20251231", 24, 12, 31, true},
        {"202502", 29, 2, 0, false},   {"20250229", 24, 2, 29, false},
        {"2025", 11, 0, 0, false},     {"20250228", 25, 2, 28, false},
        {"2024", 12, 0, 0, false},     {"202500", 12, 0, 0, false},
        {"02025", 12, 0, 0, false},    {"2025 ", 12, 0, 0, false},
        {"202513", 31, 12, 0, false},  {"2025023", 28, 2, 0, false},
        {"20250200", 28, 2, 0, false}, {"2025-2", 28, 2, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " with " << c.cells << " cells");
        std::string xml =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>date</key>"
            "<string>20250101</string><key>" +
            std::string{c.key} + "</key><array>";
        for (std::size_t i = 0; i < c.cells; ++i) {
            xml += "<integer>" + std::to_string(i + 1) + "</integer>";
        }
        xml += "</array><key>version</key><string>1.0</string></dict></plist>";
        // The key must belong to the year being parsed and name a real calendar month or day, with
        // exactly as many cells as that month has days, or 24 for a day.
        const std::optional<watt_history> history = parse_watt_history(2025, xml);
        ASSERT_TRUE(history);
        const auto cells = history->cells(c.month, c.day);
        EXPECT_EQ(cells.has_value(), c.read);
        if (cells && c.read) {
            EXPECT_EQ(cells->size(), c.cells);
            EXPECT_EQ(cells->back(), static_cast<std::int64_t>(c.cells));
        }
        EXPECT_EQ(history->date(), "20250101");
        EXPECT_EQ(history->version(), "1.0");
        const auto tree = valmon::plist::from_xml(xml);
        ASSERT_TRUE(tree);
        // Keys that are not read are still kept, so converting the history back gives the same XML
        // as the tree parsed directly.
        EXPECT_EQ(valmon::plist::to_xml(history->to_plist().node()),
                  valmon::plist::to_xml(tree->node()));
    }
    // A root that is not a dictionary is not a history at all, and parsing returns no value.
    EXPECT_FALSE(parse_watt_history(2025,
                                    "<?xml version=\"1.0\"?><plist version=\"1.0\">"
                                    "<array/></plist>"));
}

class WattQuery : public WattHourFixture {};

TEST_F(WattQuery, AWeekRunsIntoTheNextMonthAndYear) {
    set_date(2025, 6, 1);
    for (int day = 25; day <= 31; ++day) {
        saveWattageHourPropertyList(local(2025, 1, day, 0), day);
        saveWattageHourPropertyList(local(2025, 12, day, 0), 100 + day);
    }
    for (int day = 1; day <= 16; ++day) {
        saveWattageHourPropertyList(local(2025, 2, day, 0), 200 + day);
    }
    const auto week = [](int year, int month, int day) {
        watt_cells out;
        EXPECT_TRUE(getWeekWattageHour(year, month, day, out));
        return out.value_or(std::vector<std::int64_t>{});
    };
    using cells = std::vector<std::int64_t>;
    // A week is seven days from the given one: January 29 to 31, then February 1 to 4.
    EXPECT_EQ(week(2025, 1, 29), (cells{29, 30, 31, 201, 202, 203, 204}));
    EXPECT_EQ(week(2025, 2, 10), (cells{210, 211, 212, 213, 214, 215, 216}));
    // Before the 2026 file exists, the January days of a week that starts in late December read as
    // 0.
    EXPECT_EQ(week(2025, 12, 28), (cells{128, 129, 130, 131, 0, 0, 0}));

    set_date(2026, 1, 2);
    saveWattageHourPropertyList(local(2026, 1, 2, 0), 302);
    EXPECT_EQ(week(2025, 12, 28), (cells{128, 129, 130, 131, 0, 302, 0}));
    // December 32 is no real date, so the week reads as no cells.
    EXPECT_EQ(week(2025, 12, 32), cells{});
}

TEST_F(WattQuery, LastDayOfMonthNormalisesLikeTheCalendar) {
    const struct {
        int year, month, days;
    } cases[] = {
        {2024, 2, 29},  {2025, 2, 28}, {2100, 2, 28},
        {2000, 2, 29},  {2025, 4, 30}, {2025, 0, 31},  // December before
        {2025, 13, 31},                                // January after
        {1899, 1, 0},   {2025, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getLastDayofMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

TEST_F(WattQuery, MinDateIsThatOfTheOldestYearOfTheUnbrokenRun) {
    set_date(2026, 7, 1);
    const auto dated = [](const std::string& date) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>date</key><string>" +
               date + "</string></dict></plist>";
    };
    write_file(history_path(2026), dated("20260101"));
    write_file(history_path(2025), dated("20250301"));
    // 2024 has no file, so the run back from the current year stops at 2025, and 2023's date is
    // never used.
    write_file(history_path(2023), dated("20230615"));  // behind the gap of 2024
    const auto min_date = [] {
        std::optional<std::string> out;
        EXPECT_TRUE(getMinDate(out));
        return out.value_or("none");
    };
    EXPECT_EQ(min_date(), "20250301");
    std::filesystem::remove(history_path(2025));
    EXPECT_EQ(min_date(), "20260101");
    // Dropping the cache makes the removal of 2026's file visible, leaving no year in the run.
    reset_watthour_history();
    std::filesystem::remove(history_path(2026));
    EXPECT_EQ(min_date(), "none");
}

}  // namespace
}  // namespace valmond
