// Body lines of the daemon's messages: the split, the conversions and the key tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/halvex/core/ipc_protocol.h"
#include "common/field_id.h"
#include "common/ups_record.h"

namespace valmon::halvex {
namespace {

using enum valmon::field_id;

// Drops the response kind and returns what parseDaemonResponse returns, which is 1 for the full
// status reply below.
int parse(ipcProtocol& protocol, const std::string& text) {
    response_kind kind = RESPONSE_NONE;
    return protocol.parseDaemonResponse(text, kind);
}

// Building the string from data() stops at the first NUL, so only the text before the terminator
// is compared.
std::string text_of(const ups_text& text) {
    return std::string{text.data()};
}

TEST(ParseKeyAndValue, SplitsAtTheFirstEqualsWithinTheCapacities) {
    struct Case {
        std::string line;
        std::size_t key_capacity;
        std::size_t value_capacity;
        bool ok;
        std::string key;
        std::string value;
    };
    const std::string k63(63, 'k');
    const std::string v63(63, 'v');
    const std::string v511(511, 'v');
    // Capacities count the terminating NUL, so 64 admits 63 characters and 16 admits 15. Only the
    // first equals sign splits the line. A line without one becomes the whole key, leaves the
    // value alone and still succeeds. A key or value one character too long fails with an empty
    // key and the value untouched. Embedded NUL and 0xff bytes pass through like any other byte.
    const std::vector<Case> cases{
        {"state=0", 64, 64, true, "state", "0"},
        {"a=b=c", 64, 64, true, "a", "b=c"},
        {"=x", 64, 64, true, "", "x"},
        {"load=", 64, 64, true, "load", ""},
        {"no equals", 64, 64, true, "no equals", "untouched"},
        {k63 + "=1", 64, 64, true, k63, "1"},
        {k63 + "k=1", 64, 64, false, "", "untouched"},
        {k63 + "k", 64, 64, false, "", "untouched"},
        {"model_name=" + v63, 64, 64, true, "model_name", v63},
        {"model_name=" + v63 + "v", 64, 64, false, "", "untouched"},
        {"fifteen_chars__=1", 16, 512, true, "fifteen_chars__", "1"},
        {"sixteen_chars___=1", 16, 512, false, "", "untouched"},
        {"day=" + v511, 16, 512, true, "day", v511},
        {"day=" + v511 + "v", 16, 512, false, "", "untouched"},
        {std::string{"k\0y=\xff\0", 6}, 64, 64, true, std::string{"k\0y", 3},
         std::string{"\xff\0", 2}},
    };
    for (const auto& c : cases) {
        std::string key;
        // Starting the value as untouched shows whether a call wrote to it at all.
        std::string value = "untouched";
        EXPECT_EQ(parseKeyAndValue(c.line, key, c.key_capacity, value, c.value_capacity), c.ok)
            << c.line;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(ParseDaemonStatus, AFullReplyFillsEveryFieldAndItsBit) {
    ipcProtocol protocol;
    // Each message here is a kind line, then key=value lines, then an empty closing line.
    EXPECT_EQ(parse(protocol,
                    "STATUS\n"
                    "state=0\n"
                    "model_name=Model 1500\n"
                    "firmware_num=947.d10 .D\n"
                    "battery_volt=27000\n"
                    "input_rating_volt=120000\n"
                    "output_rating_watt=865000\n"
                    "apparent_power=1500000\n"
                    "diagnostic_result=1\n"
                    "diagnostic_date=1718000000\n"
                    "power_event_result=2\n"
                    "power_event_date=1717000000\n"
                    "power_event_during=150\n"
                    "alarm_state=3\n"
                    "voltage_sensitivity=1\n"
                    "auto_restart=yes\n"
                    "force_reboot=no\n"
                    "off_delay_supported=yes\n"
                    "communication_lost=no\n"
                    "battery_remainingtime=3599\n"
                    "battery_charging=yes\n"
                    "battery_discharging=no\n"
                    "ac_present=yes\n"
                    "boost=no\n"
                    "buck=yes\n"
                    "utility_volt=121000\n"
                    "utility_freq=60000\n"
                    "output_volt=119000\n"
                    "output_freq=59900\n"
                    "load=45000\n"
                    "battery_capacity=97\n"
                    "power_condition=5\n"
                    "\n"),
              1);

    const ups_status& status = *protocol.getStatus();
    EXPECT_EQ(status.state, 0u);
    EXPECT_FALSE(status.comm_lost);
    EXPECT_EQ(status.remain_runtime, 3599);
    EXPECT_TRUE(status.batt_charging);
    EXPECT_FALSE(status.batt_discharging);
    EXPECT_TRUE(status.util_present);
    EXPECT_FALSE(status.boost);
    EXPECT_TRUE(status.buck);
    EXPECT_EQ(status.util_volt, 121000);
    EXPECT_EQ(status.util_freq, 60000);
    EXPECT_EQ(status.output_volt, 119000);
    EXPECT_EQ(status.output_freq, 59900);
    // Numbers are stored as sent, with no scaling, so load stays 45000.
    EXPECT_EQ(status.percent_load, 45000);
    EXPECT_EQ(status.batt_capacity, 97);
    EXPECT_EQ(status.pwr_condition, 5);
    // alarm_state=3 sets both alarm_muting here and buzzer_state in the property, as the alarm
    // test below traces.
    EXPECT_TRUE(status.alarm_muting);
    EXPECT_FALSE(status.old_util_present);  // the summary refresh's own

    const ups_property& property = *protocol.getProperty();
    EXPECT_EQ(text_of(property.model_name), "Model 1500");
    EXPECT_EQ(text_of(property.firmware_num), "947.d10 .D");
    EXPECT_EQ(property.batt_volt, 27000);
    EXPECT_EQ(property.input_ratting_volt, 120000);
    EXPECT_EQ(property.output_ratting_watt, 865000);
    EXPECT_EQ(property.apparent_power, 1500000);
    EXPECT_EQ(property.last_diagnostic_result, 1);
    EXPECT_EQ(property.last_diagnostic_date, 1718000000);
    EXPECT_EQ(property.last_power_event, 2);
    EXPECT_EQ(property.last_power_event_date, 1717000000);
    EXPECT_EQ(property.last_power_event_during, 150);
    EXPECT_TRUE(property.buzzer_state);
    EXPECT_EQ(property.volt_sensitivity, 1);
    EXPECT_TRUE(property.auto_restart);
    EXPECT_FALSE(property.force_reboot);
    EXPECT_TRUE(property.off_delay_supported);

    for (int id = 0; id < static_cast<int>(kStatusFieldCount); ++id) {
        // Every status field carried by the reply has its bit, and only FIELD_UNUSED_13 stays
        // clear.
        EXPECT_EQ(is_status_avail(status, id), id != FIELD_UNUSED_13) << id;
    }
    // The product name, the delays and the transfer voltages are never sent to the application.
    for (int id = static_cast<int>(kStatusFieldCount); id < static_cast<int>(kFieldCount); ++id) {
        // The range test takes the ids from FIELD_DEALY_BEFOR_STARTUP to FIELD_LOW_VOLT_TRANSFER
        // to follow one another in field_id.
        const bool never_sent = id == FIELD_PRODUCT_NAME ||
                                (id >= FIELD_DEALY_BEFOR_STARTUP && id <= FIELD_LOW_VOLT_TRANSFER);
        EXPECT_EQ(is_property_avail(property, id), !never_sent) << id;
    }
}

TEST(ParseDaemonStatus, NumbersConvertFromTheStartAndClampAtTheEndsOfTheRange) {
    struct Case {
        std::string value;
        std::int32_t load;  // "int": -1 when no number is there
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Leading blanks and one sign are skipped, and digits are read up to the first non-digit, so
    // 0x10 gives 0. No digit at all gives -1. Values beyond the int32 range clamp to its maximum
    // or minimum.
    const std::vector<Case> cases{
        {"45000", 45000},
        {"  12", 12},
        {"\t\v-7", -7},
        {"+8", 8},
        {"12abc", 12},
        {"0x10", 0},
        {"", -1},
        {"abc", -1},
        {"-", -1},
        {"- 5", -1},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"99999999999999999999999999", kMax},
        {"-99999999999999999999999999", kMin},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh protocol, so no value is left over from the case before.
        ipcProtocol protocol;
        parse(protocol, "STATUS\nload=" + c.value + "\n\n");
        EXPECT_EQ(protocol.getStatus()->percent_load, c.load) << c.value;
        // A value that does not convert still marks the field as sent.
        EXPECT_TRUE(is_status_avail(*protocol.getStatus(), FIELD_PERCENT_LOAD)) << c.value;
    }
}

TEST(ParseDaemonProperty, DatesAndDurationsReadZeroWhenNoNumberIsThere) {
    struct Case {
        std::string value;
        std::int64_t date;    // "long0"
        std::int32_t during;  // "int0"
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The date is read as a 64-bit number and the duration as a 32-bit one, and a missing number
    // gives 0 in both. Out-of-range text clamps, so 9223372036854775807 gives the int64 maximum
    // for the date but the int32 maximum for the duration.
    const std::vector<Case> cases{
        {"1718000000", 1718000000, 1718000000},
        {"", 0, 0},
        {"soon", 0, 0},
        {"9223372036854775807", kMax, std::numeric_limits<std::int32_t>::max()},
        {"9223372036854775808", kMax, std::numeric_limits<std::int32_t>::max()},
        {"-9223372036854775809", kMin, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        parse(protocol,
              "STATUS\npower_event_date=" + c.value + "\npower_event_during=" + c.value + "\n\n");
        EXPECT_EQ(protocol.getProperty()->last_power_event_date, c.date) << c.value;
        EXPECT_EQ(protocol.getProperty()->last_power_event_during, c.during) << c.value;
        EXPECT_TRUE(is_property_avail(*protocol.getProperty(), FIELD_LAST_POWER_EVENT_DATE));
        EXPECT_TRUE(is_property_avail(*protocol.getProperty(), FIELD_LAST_POWER_EVENT_DURING));
    }
}

TEST(ParseDaemonProperty, AlarmStateSetsMutingAndBuzzer) {
    struct Case {
        std::string value;
        bool muting;
        bool buzzer;
    };
    // Only 3 sets muting, while 2 and 3 both set the buzzer. 1, empty text and 4 leave both false,
    // yet the buzzer bit is still raised.
    const std::vector<Case> cases{
        {"3", true, true},  {"2", false, true},  {"1", false, false},
        {"", false, false}, {"4", false, false},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        // A STATUS_PUSH reply fills the property fields just as STATUS does.
        parse(protocol, "STATUS_PUSH\nalarm_state=" + c.value + "\n\n");
        EXPECT_EQ(protocol.getStatus()->alarm_muting, c.muting) << c.value;
        EXPECT_EQ(protocol.getProperty()->buzzer_state, c.buzzer) << c.value;
        EXPECT_TRUE(is_property_avail(*protocol.getProperty(), FIELD_BUZZER_STATE)) << c.value;
    }
}

TEST(ParseDaemonProperty, TextsUpTo63CharactersAreKeptWhole) {
    // 63 characters are the most a text keeps together with its terminator.
    const std::string name63(63, 'M');
    ipcProtocol protocol;
    parse(protocol, "STATUS\nmodel_name=" + name63 + "\nfirmware_num=" + name63 + "\n\n");
    EXPECT_EQ(text_of(protocol.getProperty()->model_name), name63);
    EXPECT_EQ(text_of(protocol.getProperty()->firmware_num), name63);

    // One more character and the line is ignored: the old name stays, no bit is raised anew.
    reset_property_avail(*protocol.getProperty());
    parse(protocol, "STATUS\nmodel_name=" + name63 + "X\n\n");
    EXPECT_EQ(text_of(protocol.getProperty()->model_name), name63);
    EXPECT_FALSE(is_property_avail(*protocol.getProperty(), FIELD_MODEL_NAME));

    // A shorter name leaves nothing of the longer one behind.
    parse(protocol, "STATUS\nmodel_name=Short\n\n");
    EXPECT_EQ(text_of(protocol.getProperty()->model_name), "Short");
    // Short fills indexes 0 to 4 and its terminator sits at 5. A NUL at 6 therefore shows the rest
    // of the old 63 M's was cleared, not just cut off by one terminator.
    EXPECT_EQ(protocol.getProperty()->model_name[6], '\0');
}

TEST(ParseDaemonLines, LetterCaseRules) {
    struct Case {
        std::string text;
        // A plain function pointer, which the captureless lambdas below convert to.
        bool (*holds)(ipcProtocol&);
    };
    // Keys are case-sensitive, so State and ALARM are ignored, and a trailing space spoils a
    // value. Status yes/no values, alarm names and compatible values match in any case, while
    // config on/off must be lower case. An unknown alarm value, or none, gives -1. A later
    // compatible value that is neither yes nor no overrides an earlier yes with UNKNOWN.
    const std::vector<Case> cases{
        {"STATUS\nac_present=YES\n\n", [](ipcProtocol& p) { return p.getStatus()->util_present; }},
        {"STATUS\nac_present=yes \n\n",
         [](ipcProtocol& p) { return !p.getStatus()->util_present; }},
        {"STATUS\nState=0\n\n",
         [](ipcProtocol& p) { return !is_status_avail(*p.getStatus(), FIELD_STATE); }},
        {"STATUS\nmodel_name=ABC\n\n",
         [](ipcProtocol& p) {
             return text_of(p.getProperty()->model_name) == "ABC" &&
                    is_property_avail(*p.getProperty(), FIELD_MODEL_NAME);
         }},
        {"CONFIG\nauto_restart=ON\n\n",
         [](ipcProtocol& p) { return !p.getConfig()->auto_restart; }},
        {"CONFIG\nauto_restart=on\n\n", [](ipcProtocol& p) { return p.getConfig()->auto_restart; }},
        {"CONFIG\nalarm=Mute\n\n", [](ipcProtocol& p) { return p.getConfig()->alarm == 3; }},
        {"CONFIG\nalarm=OFF\n\n", [](ipcProtocol& p) { return p.getConfig()->alarm == 1; }},
        {"CONFIG\nalarm=On_Sometime\n\n", [](ipcProtocol& p) { return p.getConfig()->alarm == 4; }},
        {"CONFIG\nalarm=loud\n\n", [](ipcProtocol& p) { return p.getConfig()->alarm == -1; }},
        {"CONFIG\nalarm=\n\n", [](ipcProtocol& p) { return p.getConfig()->alarm == -1; }},
        {"CONFIG\nfoo=on\nALARM=on\n\n",
         [](ipcProtocol& p) { return *p.getConfig() == *ipcProtocol{}.getConfig(); }},
        {"VERSION\ncompatible=NO\n\n",
         [](ipcProtocol& p) { return p.getVersionInfo()->compatible == VERSION_COMPATIBLE_NO; }},
        {"VERSION\ncompatible=Yes\n\n",
         [](ipcProtocol& p) { return p.getVersionInfo()->compatible == VERSION_COMPATIBLE_YES; }},
        {"VERSION\ncompatible=yes\ncompatible=maybe\n\n",
         [](ipcProtocol& p) {
             return p.getVersionInfo()->compatible == VERSION_COMPATIBLE_UNKNOWN;
         }},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        parse(protocol, c.text);
        EXPECT_TRUE(c.holds(protocol)) << c.text;
    }
}

TEST(ParseDaemonConfig, AConfigReplyFillsTheSettings) {
    ipcProtocol protocol;
    parse(protocol,
          "CONFIG\n"
          "alarm=on_sometime\n"
          "auto_off_in_shutdown=on\n"
          "off_delay_in_shutdown=3\n"
          "mute_in_shutdown=on\n"
          "auto_restart=off\n"
          "force_reboot=on\n"
          "hibernate_in_sleep=on\n"
          "auto_startup_os=on\n"
          "show_sd_os_option=on\n"
          "low_batt_sd_os=on\n"
          "low_batt_sd_os_thr=30\n"
          "low_runtime_sd_os=on\n"
          "low_runtime_sd_os_thr=2\n"
          "power_outage_sd_os=on\n"
          "power_outage_sd_os_thr=x\n"
          "\n");
    // Starts from a default protocol's config, so only the fields the reply changes are set.
    // auto_restart=off leaves the default as it is, and the threshold x converts to 0.
    daemon_config expected = *ipcProtocol{}.getConfig();
    expected.alarm = ALARM_ON_SOMETIME;
    expected.auto_off_in_shutdown = true;
    expected.off_delay_in_shutdown = 3;
    expected.mute_in_shutdown = true;
    expected.force_reboot = true;
    expected.hibernate_in_sleep = true;
    expected.auto_startup_os = true;
    // The key show_sd_os_option lands in show_shutdown_os_option, and the other _sd_os keys land
    // likewise in _shutdown_os fields.
    expected.show_shutdown_os_option = true;
    expected.low_battery_shutdown_os = true;
    expected.low_battery_shutdown_os_threshold = 30;
    expected.low_runtime_shutdown_os = true;
    expected.low_runtime_shutdown_os_threshold = 2;
    expected.power_outage_shutdown_os = true;
    expected.power_outage_shutdown_os_threshold = 0;  // "int0"
    EXPECT_EQ(*protocol.getConfig(), expected);
    // Settings have no availability bits.
    EXPECT_EQ(protocol.getStatus()->fields, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(protocol.getProperty()->fields, (std::array<std::uint8_t, 5>{}));
}

TEST(ParseDaemonVersion, ReadsMajorDotMinorAndKeepsWhatDoesNotConvert) {
    // Major and minor are each replaced only when their own part converts. 2 sets the major alone,
    // x.5 changes nothing, and a blank after the point is skipped. 5-6 leaves the minor, and empty
    // text keeps 7.8.
    struct Case {
        std::string value;
        std::uint32_t major;
        std::uint32_t minor;
    };
    // Each starts from 7.8.
    const std::vector<Case> cases{
        {"1.1.0", 1, 1}, {"2", 2, 8},   {"3.x", 3, 8}, {"x.5", 7, 8},
        {" 4. 6", 4, 6}, {"5-6", 5, 8}, {"", 7, 8},
    };
    for (const auto& c : cases) {
        ipcProtocol protocol;
        // The first reply sets the 7.8 that every case starts from.
        parse(protocol, "VERSION\ndaemon_version=7.8\n\n");
        parse(protocol, "VERSION\ndaemon_version=" + c.value + "\n\n");
        EXPECT_EQ(protocol.getVersionInfo()->major, c.major) << c.value;
        EXPECT_EQ(protocol.getVersionInfo()->minor, c.minor) << c.value;
    }
}

TEST(ParseEnergyData, ListsAndScalarsByTheComma) {
    ipcProtocol protocol;
    const energy_data& energy = *protocol.getEnergyData();
    // A new protocol holds none of the scalar values yet.
    EXPECT_FALSE(energy.has_min_date || energy.has_update || energy.has_day || energy.has_month ||
                 energy.has_year);

    struct Case {
        std::string line;
        std::vector<std::string> array;
        std::uint64_t item;  // starting from ENERGY_ITEM_MONTH
    };
    // A period key with a comma-separated list sets both the item and the list. A date list fills
    // the list but keeps the item, and empty items are kept. A week value with no comma, an
    // unknown key or a differently cased key leaves the list empty and the item unchanged.
    const std::vector<Case> cases{
        {"day=1,2,3", {"1", "2", "3"}, ENERGY_ITEM_DAY},
        {"week=0,10,20,30,40,50,60", {"0", "10", "20", "30", "40", "50", "60"}, ENERGY_ITEM_WEEK},
        {"month=5,6", {"5", "6"}, ENERGY_ITEM_MONTH},
        {"year=1,2,3,4,5,6,7,8,9,10,11,12",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         ENERGY_ITEM_YEAR},
        {"date=1,2", {"1", "2"}, ENERGY_ITEM_MONTH},  // a "date" list names no period
        {"day=,1,", {"", "1", ""}, ENERGY_ITEM_DAY},
        {"week=5", {}, ENERGY_ITEM_MONTH},  // a scalar week is ignored
        {"foo=1,2", {}, ENERGY_ITEM_MONTH},
        {"Day=1,2", {}, ENERGY_ITEM_MONTH},
    };
    for (const auto& c : cases) {
        // Putting the item and the list into a known state before each line shows what the line
        // overwrites.
        protocol.getEnergyData()->item = ENERGY_ITEM_MONTH;
        protocol.getEnergyData()->array = {"old"};
        protocol.parseEnergyData(c.line);
        EXPECT_EQ(energy.array, c.array) << c.line;
        EXPECT_EQ(energy.item, c.item) << c.line;
    }
    // List lines raise no has_ flags.
    EXPECT_FALSE(energy.has_day || energy.has_update);
}

TEST(ParseEnergyData, EveryLineEmptiesTheListAndLongValuesAreIgnored) {
    ipcProtocol protocol;
    const energy_data& energy = *protocol.getEnergyData();

    // 511 characters of commas are 512 empty items: the value's limit bounds the list.
    const std::string commas(511, ',');
    protocol.parseEnergyData("day=" + commas);
    EXPECT_EQ(energy.array.size(), 512u);
    // One more comma makes the value 512 characters, over its limit, so the line is ignored yet
    // the list is still emptied.
    protocol.parseEnergyData("day=" + commas + ",");
    EXPECT_TRUE(energy.array.empty());

    protocol.parseEnergyData("day=1,2");
    // A scalar line also empties the list, and min_date sets its own item, text and flag.
    protocol.parseEnergyData("min_date=20240101");
    EXPECT_TRUE(energy.array.empty());
    EXPECT_EQ(energy.item, ENERGY_ITEM_MIN_DATE);
    EXPECT_EQ(energy.min_date, "20240101");
    EXPECT_TRUE(energy.has_min_date);

    protocol.parseEnergyData("day=1,2");
    // A 16-character key is over the key limit, and the list is emptied all the same.
    protocol.parseEnergyData("a_key_too_long__=1,2");
    EXPECT_TRUE(energy.array.empty());

    // A scalar value may be as long as a list.
    const std::string digits(511, '9');
    protocol.parseEnergyData("year=" + digits);
    EXPECT_EQ(energy.year, digits);
    // 512 digits are over the limit, so the year keeps its earlier 511-digit text.
    protocol.parseEnergyData("year=" + digits + "9");
    EXPECT_EQ(energy.year, digits);
}

}  // namespace
}  // namespace valmon::halvex
