// Which summary rows a UPS's reports fill, and what the battery and rating rows can tell.
#include "client/halvex/core/summary_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/halvex/core/ipc_protocol.h"

namespace valmon::halvex {
namespace {

// The reports of one connection, as the daemon sends them, gathered as the window gathers them.
struct Connection {
    ipcProtocol protocol;
    reported_fields reported;

    // Parses one reply into the protocol's status and property records and adds the fields it
    // carried to `reported`. It then clears the per-reply availability marks, so the next reply
    // marks only its own fields while `reported` keeps the union of all of them.
    void take(const std::string& text) {
        // The reply kind is an out value this helper never uses.
        response_kind kind = RESPONSE_NONE;
        protocol.parseDaemonResponse(text, kind);
        reported.take(*protocol.getStatus(), *protocol.getProperty());
        reset_status_avail(*protocol.getStatus());
        reset_property_avail(*protocol.getProperty());
    }
    std::vector<summary_row> rows() {
        std::vector<summary_row> shown;
        // Visits every row index below kSummaryRows and keeps those row_reported accepts, so the
        // result is always in enum order.
        for (std::size_t i = 0; i < kSummaryRows; ++i) {
            const auto row = static_cast<summary_row>(i);
            if (row_reported(row, *protocol.getStatus(), *protocol.getProperty(), reported)) {
                shown.push_back(row);
            }
        }
        return shown;
    }
};

using enum summary_row;

TEST(SummaryRows, ARowShowsOnlyWhatTheUpsReported) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<summary_row> rows;
    };
    // ac_present alone fills no row, and a zero rating fills no rating row. A battery_charging=no
    // flag alone fills no battery row, but battery_charging=yes does.
    const std::vector<Case> cases{
        {"everything",
         "STATUS\nstate=0\nmodel_name=M\noutput_rating_watt=900000\napparent_power=1500000\n"
         "power_condition=0\nbattery_capacity=100\nbattery_charging=no\n"
         "battery_discharging=no\nbattery_remainingtime=1800\nload=25000\n\n",
         {model, rating, power_condition, battery, runtime, load}},
        {"capacity and mains only",
         "STATUS\nstate=0\nbattery_capacity=90\nac_present=yes\n\n",
         {battery}},
        {"no strings, no load",
         "STATUS\nstate=0\npower_condition=0\nbattery_capacity=90\nbattery_remainingtime=60\n\n",
         {power_condition, battery, runtime}},
        // A rating of 0 (a model whose rating does not convert) is no rating.
        {"zero rating", "STATUS\nstate=0\noutput_rating_watt=0\napparent_power=0\n\n", {}},
        {"charging flag alone, not charging", "STATUS\nstate=0\nbattery_charging=no\n\n", {}},
        {"charging flag alone, charging", "STATUS\nstate=0\nbattery_charging=yes\n\n", {battery}},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.take(c.reply);
        EXPECT_EQ(connection.rows(), c.rows) << c.name;
    }
}

TEST(SummaryRows, PushesAddToWhatTheConnectionReportedAndANewConnectionStartsEmpty) {
    Connection connection;
    connection.take("STATUS\nstate=0\nbattery_capacity=90\n\n");
    // A push adds load to what the earlier STATUS reported, so both rows show.
    connection.take("STATUS_PUSH\nstate=0\nload=12000\n\n");
    EXPECT_EQ(connection.rows(), (std::vector<summary_row>{battery, load}));

    // Clearing `reported` is how a new connection starts over; without it, battery and load would
    // still show.
    connection.reported.clear();
    // The records keep the old values, but none of them shows for the next UPS.
    connection.take("STATUS\nstate=0\nbattery_remainingtime=60\n\n");
    EXPECT_EQ(connection.rows(), std::vector<summary_row>{runtime});
}

TEST(SummaryRows, TheBatteryStateIsOnlyWhatTheFlagsTell) {
    struct Case {
        const char* reports;
        std::optional<int> state;
    };
    // Expected states: 0 when charging, 1 when discharging, and 2 only when both flags are
    // reported clear.
    const std::vector<Case> cases{
        {"battery_charging=no\nbattery_discharging=no\n", 2},
        {"battery_charging=yes\nbattery_discharging=no\n", 0},
        {"battery_charging=no\nbattery_discharging=yes\n", 1},
        {"battery_charging=yes\n", 0},
        {"battery_discharging=yes\n", 1},
        // One flag clear says nothing about the other.
        {"battery_charging=no\n", std::nullopt},
        {"battery_discharging=no\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.take(std::string{"STATUS\nstate=0\n"} + c.reports + "\n");
        EXPECT_EQ(known_battery_state(*connection.protocol.getStatus(), connection.reported),
                  c.state)
            << c.reports;
    }
}

TEST(SummaryRows, TheRatingPartsComeFromWhatWasReported) {
    Connection connection;
    // An apparent power of 1000000 gives a rating of 1000 VA. The watt part is -1 because nothing
    // has reported it yet.
    connection.take("STATUS\nstate=0\napparent_power=1000000\n\n");
    const ups_property& property = *connection.protocol.getProperty();
    EXPECT_EQ(reported_rating_va(property, connection.reported), 1000);
    EXPECT_EQ(reported_rating_watts(property, connection.reported), -1);
    // The push adds the watt rating; 600000 gives 600.
    connection.take("STATUS_PUSH\nstate=0\noutput_rating_watt=600000\n\n");
    EXPECT_EQ(reported_rating_watts(property, connection.reported), 600);
}

}  // namespace
}  // namespace valmon::halvex
