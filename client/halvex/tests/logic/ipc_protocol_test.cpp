// Whole texts: messages, their kinds, the result code, and lines that are no message at all.
#include "client/halvex/core/ipc_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/field_id.h"
#include "common/ups_record.h"

namespace valmon::halvex {
namespace {

using enum valmon::field_id;

struct parsed {
    int result;
    response_kind kind;
};

// Returns both the result code and the kind from one call. The protocol object is passed in, so
// records filled by earlier calls on the same object carry over; EnergyMessages relies on this.
parsed parse(ipcProtocol& protocol, std::string_view text) {
    response_kind kind = RESPONSE_STATUS_PUSH;  // anything but what is expected
    const int result = protocol.parseDaemonResponse(text, kind);
    return {result, kind};
}

// The two diagnostics the daemon copy's USB interface lookup writes to its standard output.
constexpr std::string_view kPlugInDiagnostic = "Unable to create a plug-in (e00002be)";
constexpr std::string_view kInterfaceDiagnostic =
    "Couldn\u2019t create a device interface (80000003)";

// A fresh ipcProtocol, before any text is parsed: every record these getters return is expected to
// hold zeros or falses, except comm_lost and the version's unknown state.
TEST(IpcProtocol, StartsFromZeroedRecordsWithCommunicationLost) {
    ipcProtocol protocol;
    const ups_status& status = *protocol.getStatus();
    EXPECT_TRUE(status.comm_lost);
    EXPECT_EQ(status.state, 0u);
    EXPECT_FALSE(status.util_present);
    // The status and property field arrays are compared with value-initialised arrays, so every
    // byte must be zero.
    EXPECT_EQ(status.fields, (std::array<std::uint8_t, 2>{}));

    const ups_property& property = *protocol.getProperty();
    EXPECT_EQ(property.fields, (std::array<std::uint8_t, 5>{}));
    EXPECT_FALSE(property.buzzer_state);
    EXPECT_FALSE(property.auto_restart || property.force_reboot || property.off_delay_supported);
    EXPECT_EQ(property.last_diagnostic_result, 0);
    EXPECT_EQ(property.model_name[0], '\0');

    // No alarm mode, so nothing looks like an alarm that is on before the first CONFIG.
    const daemon_config& config = *protocol.getConfig();
    EXPECT_EQ(config.alarm, 0);
    EXPECT_FALSE(config.auto_off_in_shutdown || config.auto_restart || config.force_reboot ||
                 config.auto_startup_os || config.show_shutdown_os_option);
    EXPECT_EQ(config.off_delay_in_shutdown, 0);
    EXPECT_EQ(config.low_battery_shutdown_os_threshold, 0);
    EXPECT_EQ(config.power_outage_shutdown_os_threshold, 0);
    EXPECT_EQ(config.low_runtime_shutdown_os_threshold, 0);

    // Compatibility starts as unknown rather than yes or no, so it reads as not yet answered until
    // a VERSION arrives.
    EXPECT_EQ(protocol.getVersionInfo()->compatible, VERSION_COMPATIBLE_UNKNOWN);
    EXPECT_TRUE(protocol.getEnergyData()->array.empty());
}

// Each case uses a fresh protocol. The result is 1 in every case, including texts that name no
// message, because only a SETUP carrying an error code changes it (see SetupResults).
TEST(ParseDaemonResponse, ReportsTheKindOfEachMessage) {
    struct Case {
        std::string text;
        response_kind kind;
    };
    // A name must match exactly. Lower case or a trailing space gives RESPONSE_NONE, and so do
    // empty text and text made only of blank lines.
    const std::vector<Case> cases{
        {"", RESPONSE_NONE},
        {"\n\n\n", RESPONSE_NONE},
        {"STATUS\nstate=0\n\n", RESPONSE_STATUS},
        {"CONFIG\nalarm=on\n\n", RESPONSE_CONFIG},
        {"STATUS_PUSH\nstate=0\n\n", RESPONSE_STATUS_PUSH},
        {"CONFIG_PUSH\nalarm=on\n\n", RESPONSE_CONFIG_PUSH},
        {"SETUP\nalarm=mute\n\n", RESPONSE_SETUP},
        {"VERSION\ndaemon_version=1.1\ncompatible=yes\n\n", RESPONSE_VERSION},
        {"ENERGY\nmin_date=20240101\n\n", RESPONSE_ENERGY},
        {"ENERGY_PUSH\ndate=2024061512\n\n", RESPONSE_ENERGY_PUSH},
        {"STATUS\n\n", RESPONSE_STATUS},  // a name alone is a message
        {"STATUS", RESPONSE_STATUS},      // the last line needs no line break
        {"status\nstate=0\n\n", RESPONSE_NONE},
        {"STATUS \nstate=0\n\n", RESPONSE_NONE},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        const parsed p = parse(protocol, c.text);
        EXPECT_EQ(p.result, 1) << c.text;
        EXPECT_EQ(p.kind, c.kind) << c.text;
    }
}

// When one text holds several messages, every message is applied and the reported kind is that of
// the last one.
TEST(ParseDaemonResponse, MessagesGluedInOneTextAreAllTakenInTextOrder) {
    {
        ipcProtocol protocol;
        const parsed p =
            parse(protocol, "STATUS_PUSH\nbattery_capacity=80\n\nCONFIG_PUSH\nalarm=off\n\n");
        // The kind comes from the last message, CONFIG_PUSH, yet the STATUS_PUSH before it still
        // set the battery capacity.
        EXPECT_EQ(p.kind, RESPONSE_CONFIG_PUSH);
        EXPECT_EQ(protocol.getStatus()->batt_capacity, 80);
        EXPECT_EQ(protocol.getConfig()->alarm, ALARM_OFF);
    }
    {
        // CONFIG_PUSH comes after STATUS_PUSH in the names' order: it is still read first.
        ipcProtocol protocol;
        const parsed p =
            parse(protocol, "CONFIG_PUSH\nalarm=off\n\nSTATUS_PUSH\nbattery_capacity=80\n\n");
        EXPECT_EQ(p.kind, RESPONSE_STATUS_PUSH);
        EXPECT_EQ(protocol.getStatus()->batt_capacity, 80);
        EXPECT_EQ(protocol.getConfig()->alarm, ALARM_OFF);
    }
    {
        // The same key twice: the later message wins.
        ipcProtocol protocol;
        // The key "load" fills percent_load. Here 1000 from STATUS is overwritten by 2000 from the
        // later STATUS_PUSH, across the CONFIG between them.
        const parsed p =
            parse(protocol, "STATUS\nload=1000\n\nCONFIG\nalarm=on\n\nSTATUS_PUSH\nload=2000\n\n");
        EXPECT_EQ(p.kind, RESPONSE_STATUS_PUSH);
        EXPECT_EQ(protocol.getStatus()->percent_load, 2000);
    }
    {
        // Blank lines only separate: a body goes on across them until the next name.
        ipcProtocol protocol;
        // battery_capacity comes after two blank lines and still lands in the STATUS record,
        // because no new name has started.
        parse(protocol, "STATUS\nload=1000\n\n\nbattery_capacity=50\n\n");
        EXPECT_EQ(protocol.getStatus()->batt_capacity, 50);
    }
}

// The result code is the SETUP's error_id: an empty value gives -1, and an unparsable second
// error_id leaves the earlier 5. last_error_id also counts. 99999999999 saturates at 2147483647,
// the largest 32-bit int. A SETUP with no error_id gives 1, and a push after a SETUP changes only
// the kind, not the code.
TEST(ParseDaemonResponse, SetupResults) {
    struct Case {
        std::string text;
        int result;
        response_kind kind;
    };
    const std::vector<Case> cases{
        {"SETUP\nerror_id=1\n\n", 1, RESPONSE_SETUP},
        {"SETUP\nerror_id=2\n\n", 2, RESPONSE_SETUP},
        {"SETUP\nerror_id=\n\n", -1, RESPONSE_SETUP},
        {"SETUP\nerror_id=5\nerror_id=x\n\n", 5, RESPONSE_SETUP},
        {"SETUP\nlast_error_id=7\n\n", 7, RESPONSE_SETUP},
        {"SETUP\nerror_id=99999999999\n\n", 2147483647, RESPONSE_SETUP},
        {"SETUP\nalarm=mute\n\n", 1, RESPONSE_SETUP},
        {"SETUP\nerror_id=1\n\nSTATUS_PUSH\nstate=0\n\n", 1, RESPONSE_STATUS_PUSH},
        {"SETUP\nerror_id=0\n\nSTATUS_PUSH\nstate=0\n\n", 0, RESPONSE_STATUS_PUSH},
        {"SETUP\nerror_id=3\n\nSETUP\nerror_id=1\n\n", 1, RESPONSE_SETUP},
        // A later SETUP without "error_id" keeps the earlier one's code.
        {"SETUP\nerror_id=3\n\nSETUP\nalarm=mute\n\n", 3, RESPONSE_SETUP},
        // "error_id" outside a SETUP is no result.
        {"STATUS\nerror_id=4\n\n", 1, RESPONSE_STATUS},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        const parsed p = parse(protocol, c.text);
        EXPECT_EQ(p.result, c.result) << c.text;
        EXPECT_EQ(p.kind, c.kind) << c.text;
    }
}

// Diagnostic lines may come before, between or inside messages.
TEST(ParseDaemonResponse, SkipsDiagnosticLinesBeforeBetweenAndInsideMessages) {
    const std::string plug_in{kPlugInDiagnostic};
    const std::string interface { kInterfaceDiagnostic };
    {
        ipcProtocol protocol;
        // Two diagnostics before the message are skipped and the message is still parsed:
        // FIELD_STATE is marked available.
        const parsed p = parse(protocol, plug_in + "\n" + interface + "\nSTATUS\nstate=0\n\n");
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.kind, RESPONSE_STATUS);
        EXPECT_TRUE(is_status_avail(*protocol.getStatus(), FIELD_STATE));
    }
    {
        ipcProtocol protocol;
        const parsed p =
            parse(protocol, "VERSION\ncompatible=yes\n\n" + plug_in + "\nCONFIG\nalarm=off\n\n");
        EXPECT_EQ(p.kind, RESPONSE_CONFIG);
        EXPECT_EQ(protocol.getVersionInfo()->compatible, VERSION_COMPATIBLE_YES);
        EXPECT_EQ(protocol.getConfig()->alarm, ALARM_OFF);
    }
    {
        // The diagnostic ends the body; the rest of it is at message level and names nothing.
        ipcProtocol protocol;
        const parsed p = parse(
            protocol, "STATUS\nstate=0\n" + interface + "\nload=45000\n\nCONFIG\nalarm=off\n\n");
        EXPECT_EQ(p.kind, RESPONSE_CONFIG);
        EXPECT_TRUE(is_status_avail(*protocol.getStatus(), FIELD_STATE));
        // load=45000 follows the diagnostic, so it is not taken into STATUS and percent_load stays
        // unavailable.
        EXPECT_FALSE(is_status_avail(*protocol.getStatus(), FIELD_PERCENT_LOAD));
        EXPECT_EQ(protocol.getConfig()->alarm, ALARM_OFF);
    }
    {
        ipcProtocol protocol;
        // Diagnostics alone give kind RESPONSE_NONE and result 1.
        const parsed p = parse(protocol, plug_in + "\n" + interface + "\n");
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.kind, RESPONSE_NONE);
    }
    {
        // What the callers never hand over is skipped the same way.
        ipcProtocol protocol;
        // SCRIPT_GET is no name the parser takes, so its body is passed over until STATUS_PUSH
        // starts.
        const parsed p = parse(protocol, "SCRIPT_GET\nscript=echo^n\n\nSTATUS_PUSH\nstate=3\n\n");
        EXPECT_EQ(p.kind, RESPONSE_STATUS_PUSH);
        EXPECT_EQ(protocol.getStatus()->state, 3u);
    }
}

// Arbitrary bytes must not stop parsing or push values out of their ranges.
TEST(ParseDaemonResponse, FinishesOnArbitraryBytes) {
    {
        ipcProtocol protocol;
        constexpr char kRaw[] = "\0\xff\xfe\nSTATUS\nstate=\xff\0\nmodel_name=\xc3\0\x80\n\n";
        // The text is built with an explicit length, sizeof minus the terminating NUL, so the
        // embedded NUL bytes stay part of it.
        const std::string text{kRaw, sizeof kRaw - 1};
        const parsed p = parse(protocol, text);
        EXPECT_EQ(p.kind, RESPONSE_STATUS);
        // An unreadable state value is expected to leave state with every bit set, which is
        // static_cast<uint32_t>(-1), 4294967295.
        EXPECT_EQ(protocol.getStatus()->state, static_cast<std::uint32_t>(-1));
        // The model name's first byte is kept as it stands, with no check of its encoding.
        EXPECT_EQ(protocol.getProperty()->model_name[0], '\xc3');
    }
    // Short texts of protocol pieces and stray bytes, in a fixed pseudo-random order.
    const std::vector<std::string> pieces{"STATUS",
                                          "CONFIG_PUSH",
                                          "SETUP",
                                          "ENERGY",
                                          "VERSION",
                                          "=",
                                          "\n",
                                          "\n\n",
                                          ",",
                                          "error_id=",
                                          "load=",
                                          "day=",
                                          "daemon_version=",
                                          "alarm=",
                                          "model_name=",
                                          "-",
                                          "9999999999",
                                          "1.",
                                          std::string{"\0", 1},
                                          "\xff",
                                          "\r"};
    // The fixed seed gives std::mt19937 the same sequence every run, so all 3000 texts repeat and
    // any failure can be reproduced.
    std::mt19937 random{20240615};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text has 0 to 23 pieces, chosen with repeats allowed.
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        ipcProtocol protocol;
        const parsed p = parse(protocol, text);
        // Whatever the input, the kind stays between RESPONSE_NONE and RESPONSE_ENERGY_PUSH in the
        // enum's order.
        EXPECT_GE(p.kind, RESPONSE_NONE) << text;
        EXPECT_LE(p.kind, RESPONSE_ENERGY_PUSH) << text;
        // The energy list never exceeds 512 entries for these texts.
        EXPECT_LT(protocol.getEnergyData()->array.size(), 513u);
    }
}

// One protocol object is used throughout, so each step starts from what the previous step left
// behind.
TEST(ParseDaemonResponse, EnergyMessages) {
    ipcProtocol protocol;
    const energy_data& energy = *protocol.getEnergyData();

    // A comma list splits into one string per entry, and item records which key it came from.
    EXPECT_EQ(parse(protocol, "ENERGY\nday=1,2,3\n\n").kind, RESPONSE_ENERGY);
    EXPECT_EQ(energy.array, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(energy.item, ENERGY_ITEM_DAY);

    // A min_date message empties the list it replaces and stores the date as text.
    EXPECT_EQ(parse(protocol, "ENERGY\nmin_date=20230301\n\n").kind, RESPONSE_ENERGY);
    EXPECT_TRUE(energy.array.empty());
    EXPECT_EQ(energy.item, ENERGY_ITEM_MIN_DATE);
    EXPECT_EQ(energy.min_date, "20230301");

    // The month list {"4", "5"} is set first. The push that follows fills update, day, month and
    // year with their has_ flags, empties the list, and leaves item at MONTH.
    parse(protocol, "ENERGY\nmonth=4,5\n\n");
    EXPECT_EQ(parse(protocol, "ENERGY_PUSH\ndate=2024061512\nday=7\nmonth=70\nyear=700\n\n").kind,
              RESPONSE_ENERGY_PUSH);
    EXPECT_EQ(energy.update, "2024061512");
    EXPECT_EQ(energy.day, "7");
    EXPECT_EQ(energy.month, "70");
    EXPECT_EQ(energy.year, "700");
    EXPECT_TRUE(energy.has_update && energy.has_day && energy.has_month && energy.has_year);
    EXPECT_EQ(energy.item, ENERGY_ITEM_MONTH);
    EXPECT_TRUE(energy.array.empty());

    // Energy lines are read with their own limits: a 101-character list is not too long.
    std::string list = "1";
    // Starting from "1" and adding ",1" while the size is below 100 gives lengths 1, 3, …, 101.
    // That is 50 additions, so 51 entries.
    while (list.size() < 100) {
        list += ",1";
    }
    parse(protocol, "ENERGY\nweek=" + list + "\n\n");
    EXPECT_EQ(energy.array.size(), 51u);
}

}  // namespace
}  // namespace valmon::halvex
