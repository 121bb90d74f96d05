/*
 * Checks the text the daemon builds for STATUS replies and STATUS_PUSH notices from the global
 * ups_data record and its per-field changed flags. Each test resets both globals, fills in fields
 * and marks them available, raises some flags, then compares the exact text from
 * ipc_process_request or ipc_process_push. Field ids 0 to 15 are status fields and 16 to 36 are
 * property fields. A STATUS reply leaves the flags alone, while a push lowers them, except while
 * communication is lost.
 */
#include "daemon/src/status_response.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/field_id.h"
#include "daemon/src/protocol.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

using enum valmon::field_id;

class StatusResponseTest : public ::testing::Test {
protected:
    // Both globals outlive a test, so they are cleared on the way in and again on the way out.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        ups_data = valmon::ups_record{};
        status_property_changed.reset();
    }

    // The field is zeroed first, so any text shorter than the field ends with a terminator. The
    // text must fit in the field.
    static void set_text(valmon::ups_text& field, const char* text) {
        field.fill('\0');
        std::memcpy(field.data(), text, std::strlen(text));
    }

    // A communicating UPS reporting every value, each a distinct number.
    static void connect_full_ups() {
        valmon::ups_status& s = ups_data.status;
        s.comm_lost = false;
        s.state = 0;
        s.util_present = true;
        s.batt_charging = true;
        s.batt_discharging = false;
        s.boost = false;
        s.buck = true;
        s.util_volt = 230100;
        s.util_freq = 50010;
        s.output_volt = 229200;
        s.output_freq = 49930;
        s.percent_load = 23000;
        s.remain_runtime = 1800;
        s.batt_capacity = 97;
        s.pwr_condition = 5;
        // Status availability bits use ids 0 to 15. The property loop below uses 16 to 36.
        for (int id = 0; id < 16; ++id) {
            valmon::set_status_avail(s, id);
        }
        valmon::ups_property& p = ups_data.property;
        set_text(p.model_name, "Model 1500");
        set_text(p.product_name, "Product");
        set_text(p.firmware_num, "FW 2.1");
        p.batt_volt = 13600;
        p.output_ratting_watt = 900000;
        p.apparent_power = 1500000;
        p.input_ratting_volt = 230000;
        p.buzzer_state = true;
        p.dealy_befor_startup = 11;
        p.delay_befor_shutdown = 12;
        p.low_volt_transfer = 180000;
        p.high_volt_transfer = 260000;
        p.last_diagnostic_result = 1;
        p.last_diagnostic_date = 1797189492;
        p.last_power_event = 1;
        p.last_power_event_date = 1797100000;
        p.last_power_event_during = 42;
        p.volt_sensitivity = 2;
        p.auto_restart = true;
        p.force_reboot = false;
        p.off_delay_supported = true;
        for (int id = 16; id < 37; ++id) {
            valmon::set_property_avail(p, id);
        }
    }

    static void raise(std::initializer_list<int> ids) {
        for (const int id : ids) {
            set_status_property_changed(id);
        }
    }

    // Scans every id from 0 to 36, so flags on fields that produce no line are also caught.
    static bool any_flag_raised() {
        for (int id = 0; id < 37; ++id) {
            if (is_status_property_changed(id)) {
                return true;
            }
        }
        return false;
    }

    static std::string reply(const char* request) {
        std::string text{request};
        std::string response;
        // The request text is added to the failure message, so a failing call shows which request
        // it was.
        EXPECT_TRUE(ipc_process_request(text, response, false)) << request;
        return response;
    }

    static std::string push() {
        std::string response;
        // NOTICE_STATUS makes the daemon build its own status push without any client request.
        EXPECT_TRUE(ipc_process_push(NOTICE_STATUS, response));
        return response;
    }
};

TEST_F(StatusResponseTest, FullStatusListsEveryAvailableFieldInOrder) {
    connect_full_ups();
    raise({FIELD_BATT_CAPACITY});
    // State comes first, then the property lines, then the status lines. Product name, the delays
    // and the transfer voltages are set and available but have no line. alarm_state=2 comes from
    // the buzzer being on while alarm_muting stays false after reset.
    EXPECT_EQ(reply("STATUS\n\n"),
              "STATUS\n"
              "state=0\n"
              "model_name=Model 1500\n"
              "firmware_num=FW 2.1\n"
              "battery_volt=13600\n"
              "input_rating_volt=230000\n"
              "output_rating_watt=900000\n"
              "apparent_power=1500000\n"
              "diagnostic_result=1\n"
              "diagnostic_date=1797189492\n"
              "power_event_result=1\n"
              "power_event_date=1797100000\n"
              "power_event_during=42\n"
              "alarm_state=2\n"
              "voltage_sensitivity=2\n"
              "auto_restart=yes\n"
              "force_reboot=no\n"
              "off_delay_supported=yes\n"
              "communication_lost=no\n"
              "battery_remainingtime=1800\n"
              "battery_charging=yes\n"
              "battery_discharging=no\n"
              "ac_present=yes\n"
              "boost=no\n"
              "buck=yes\n"
              "utility_volt=230100\n"
              "utility_freq=50010\n"
              "output_volt=229200\n"
              "output_freq=49930\n"
              "load=23000\n"
              "battery_capacity=97\n"
              "power_condition=5\n"
              "\n");
    // A STATUS reply leaves the next push its changes.
    EXPECT_TRUE(is_status_property_changed(FIELD_BATT_CAPACITY));
}

TEST_F(StatusResponseTest, BeforeAnyUpsOnlyTheStateLine) {
    // A freshly reset record reports state=3 and has no field available, so only the state line is
    // written.
    EXPECT_EQ(reply("STATUS\n\n"), "STATUS\nstate=3\n\n");
}

TEST_F(StatusResponseTest, CommunicationLostStopsAfterThePropertyLines) {
    connect_full_ups();
    ups_data.status.comm_lost = true;
    ups_data.status.state = 3;
    // Clearing property ids 17 to 36 leaves id 16, the model name, as the only available property.
    for (int id = 17; id < 37; ++id) {
        valmon::clr_property_avail(ups_data.property, id);
    }
    // The communication_lost=yes line is the last one. No status line after it is written.
    EXPECT_EQ(reply("STATUS\n\n"),
              "STATUS\nstate=3\nmodel_name=Model 1500\ncommunication_lost=yes\n\n");
}

TEST_F(StatusResponseTest, PushCarriesOnlyRaisedFlagsThenLowersThem) {
    connect_full_ups();
    raise({FIELD_BATT_CAPACITY, FIELD_UTIL_PRESENT, FIELD_MODEL_NAME, FIELD_BUZZER_STATE,
           FIELD_PRODUCT_NAME, FIELD_HIGH_VOLT_TRANSFER, FIELD_UNUSED_13});
    // State is written even without a flag. The flags for product name, high transfer voltage and
    // unused id 13 produce no line.
    EXPECT_EQ(push(),
              "STATUS_PUSH\nstate=0\nmodel_name=Model 1500\nalarm_state=2\nac_present=yes\n"
              "battery_capacity=97\n\n");
    // Raised flags are lowered even when their field wrote no line.
    EXPECT_FALSE(any_flag_raised());
    // With every flag lowered, the second push carries only the state line.
    EXPECT_EQ(push(), "STATUS_PUSH\nstate=0\n\n");
}

TEST_F(StatusResponseTest, PushRequestFromAClientLowersTheFlagsToo) {
    connect_full_ups();
    raise({FIELD_PERCENT_LOAD});
    // A client's STATUS_PUSH request goes through the same path as the daemon's own push, so the
    // next push is empty.
    EXPECT_EQ(reply("STATUS_PUSH\n\n"), "STATUS_PUSH\nstate=0\nload=23000\n\n");
    EXPECT_EQ(push(), "STATUS_PUSH\nstate=0\n\n");
}

TEST_F(StatusResponseTest, PushWhileCommunicationLostKeepsFlagsForTheNextPush) {
    connect_full_ups();
    ups_data.status.comm_lost = true;
    ups_data.status.state = 3;
    raise({FIELD_COMM_LOST, FIELD_STATE, FIELD_MODEL_NAME, FIELD_BATT_CAPACITY});
    // Model name is written, yet its flag stays raised, along with the flags whose lines were cut
    // off.
    EXPECT_EQ(push(), "STATUS_PUSH\nstate=3\nmodel_name=Model 1500\ncommunication_lost=yes\n\n");
    EXPECT_TRUE(is_status_property_changed(FIELD_BATT_CAPACITY));
    EXPECT_TRUE(is_status_property_changed(FIELD_MODEL_NAME));

    ups_data.status.comm_lost = false;
    ups_data.status.state = 0;
    raise({FIELD_PERCENT_LOAD});
    // The communication_lost flag raised before the outage was kept, so the line now reads no.
    // Battery capacity comes from the earlier raise and load from the new one.
    EXPECT_EQ(push(),
              "STATUS_PUSH\nstate=0\nmodel_name=Model 1500\ncommunication_lost=no\n"
              "load=23000\nbattery_capacity=97\n\n");
    EXPECT_FALSE(any_flag_raised());
}

TEST_F(StatusResponseTest, CommunicationLostLineOnlyWhenItsFlagIsRaised) {
    connect_full_ups();
    ups_data.status.comm_lost = true;
    ups_data.status.state = 3;
    raise({FIELD_BATT_CAPACITY});
    // The early end does not depend on the flag.
    EXPECT_EQ(push(), "STATUS_PUSH\nstate=3\n\n");
    EXPECT_TRUE(is_status_property_changed(FIELD_BATT_CAPACITY));
}

TEST_F(StatusResponseTest, UnavailableFieldIsNeverWrittenEvenWhenFlagged) {
    connect_full_ups();
    valmon::clr_status_avail(ups_data.status, FIELD_BATT_CAPACITY);
    valmon::clr_status_avail(ups_data.status, FIELD_COMM_LOST);
    valmon::clr_property_avail(ups_data.property, FIELD_FIRMWARE_NUM);
    raise({FIELD_BATT_CAPACITY, FIELD_COMM_LOST, FIELD_FIRMWARE_NUM, FIELD_BUCK});
    // Unavailable fields are skipped before their flags are checked. Only buck, which is still
    // available, is written.
    EXPECT_EQ(push(), "STATUS_PUSH\nstate=0\nbuck=yes\n\n");

    // A full reply also checks availability, so these three keys must be absent.
    const std::string full = reply("STATUS\n\n");
    EXPECT_EQ(full.find("battery_capacity="), std::string::npos);
    EXPECT_EQ(full.find("communication_lost="), std::string::npos);
    EXPECT_EQ(full.find("firmware_num="), std::string::npos);
}

TEST_F(StatusResponseTest, DateAndDurationLinesFollowTheirConditions) {
    const struct {
        int diagnostic_result;
        std::int64_t diagnostic_date;
        int power_event;
        std::int64_t power_event_date;
        int during;
        const char* lines;
    } cases[] = {
        {1, 1797189492, 1, 1797100000, 42,
         "diagnostic_result=1\ndiagnostic_date=1797189492\npower_event_result=1\n"
         "power_event_date=1797100000\npower_event_during=42\n"},
        // A test in progress hides the date of the last one.
        {5, 1797189492, 1, 1797100000, 42,
         "diagnostic_result=5\npower_event_result=1\npower_event_date=1797100000\n"
         "power_event_during=42\n"},
        {3, 0, 0, 1797100000, 0, "diagnostic_result=3\npower_event_result=0\n"},
        {6, -1, 7, -5, -1, "diagnostic_result=6\npower_event_result=7\n"},
    };
    // Each case is built on a reset record with only the five diagnostic and power-event fields
    // marked available.
    for (const auto& c : cases) {
        reset();
        // State is set to 0 so each expected reply starts with state=0.
        ups_data.status.comm_lost = false;
        ups_data.status.state = 0;
        valmon::ups_property& p = ups_data.property;
        p.last_diagnostic_result = c.diagnostic_result;
        p.last_diagnostic_date = c.diagnostic_date;
        p.last_power_event = c.power_event;
        p.last_power_event_date = c.power_event_date;
        p.last_power_event_during = c.during;
        for (int id = FIELD_LAST_DIAGNOSTIC_RESULT; id <= FIELD_LAST_POWER_EVENT_DURING; ++id) {
            valmon::set_property_avail(p, id);
        }
        // Worked cases from the table: result 5 drops the diagnostic date. Power event 0 drops its
        // date even though the date is 1797100000. A zero or negative date or duration gives no
        // line.
        EXPECT_EQ(reply("STATUS\n\n"), std::string{"STATUS\nstate=0\n"} + c.lines + "\n")
            << c.diagnostic_result << " " << c.power_event;
    }
}

TEST_F(StatusResponseTest, AlarmStateFromBuzzerAndMuting) {
    const struct {
        bool buzzer;
        bool muting;
        const char* line;
    } cases[] = {
        {false, false, "alarm_state=1\n"},
        {false, true, "alarm_state=1\n"},
        {true, false, "alarm_state=2\n"},
        {true, true, "alarm_state=3\n"},
    };
    // Buzzer off gives 1 whatever the muting. Buzzer on gives 2, or 3 when muted.
    for (const auto& c : cases) {
        reset();
        ups_data.property.buzzer_state = c.buzzer;
        ups_data.status.alarm_muting = c.muting;
        valmon::set_property_avail(ups_data.property, FIELD_BUZZER_STATE);
        // The status fields stay as reset, so the state is 3. Only the buzzer property is
        // available.
        EXPECT_EQ(reply("STATUS\n\n"), std::string{"STATUS\nstate=3\n"} + c.line + "\n")
            << c.buzzer << c.muting;
    }
}

TEST_F(StatusResponseTest, UpsTextsNeverBreakTheLine) {
    valmon::ups_property& p = ups_data.property;
    // Each of the four control bytes should come out as a space, giving "Model 1500" followed by
    // three spaces.
    set_text(p.model_name, "Model\n1500\r\x7f\x01");
    // A field filled to its end has no terminator.
    p.firmware_num.fill('F');
    valmon::set_property_avail(p, FIELD_MODEL_NAME);
    valmon::set_property_avail(p, FIELD_FIRMWARE_NUM);
    // The 64 F bytes come out in full and the line still ends at the field's end.
    EXPECT_EQ(reply("STATUS\n\n"), "STATUS\nstate=3\nmodel_name=Model 1500   \nfirmware_num=" +
                                       std::string(64, 'F') + "\n\n");
}

}  // namespace
}  // namespace valmond
