/*
 * Tests that binding each simulated HID UPS profile through the fixture fills the record's field
 * availability, names, quirk flags, ratings and first readings, and that the init helpers work
 * when called on their own. The fixture tests plug a profile, or first set the string languages
 * the simulated device lists, then run registration and connection. They then inspect `ups_data`,
 * the fixture's log of feature reads and control requests, and the device cache file. The
 * standalone tests feed fixed inputs to the quirk table, the string-descriptor decoder and the
 * usage binder. The quirk test resets the flags at its end, and the usage test clears the bound
 * values, because those helpers keep state between calls.
 */
#include "daemon/src/dev/hid_ups_init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "daemon/src/dev/hid_ups_quirks.h"
#include "daemon/src/dev/hid_ups_strings.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/tests/hid_ups_fixture.h"
#include "platform/hid/descriptor_parser.h"
#include "platform/hid/hex_bytes.h"

namespace valmond::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;
using valmon::hid::Element;
using valmon::hid::ReportType;

// Reads up to the first NUL, or the whole field if it holds none, so an unterminated field is
// never read past its end.
std::string text(const valmon::ups_text& t) {
    return {t.data(), ::strnlen(t.data(), t.size())};
}

// One row per profile: whether it binds, the fields expected to be missing, and the values the
// record must hold after connecting.
struct init_case {
    const char* profile;
    bool binds;
    std::set<int> unavailable;  // beyond 13, 34 and 35, which no UPS has
    const char* model;
    const char* firmware;
    std::uint32_t quirks;
    bool off_delay_supported;
    std::int32_t output_ratting_watt;   // mW
    std::int32_t delay_befor_shutdown;  // s, as first read
};

// Makes gtest name a failing case by its profile instead of dumping the struct's bytes.
void PrintTo(const init_case& c, std::ostream* os) {
    *os << c.profile;
}

// The quirk rows expect a mask of 1 shifted by the quirk bit. The last row is expected not to
// bind, so only its first two fields are ever compared.
const init_case kInitCases[] = {
    {"ups-complete", true, {}, "SIMUPS 1500", "SIM-FW 2.10", 0, true, 900000, -1},
    // ACPresent, Charging and Discharging only as feature elements: still available.
    {"ups-feature-only", true, {}, "SIMUPS 1000F", "SIM-FW 2.10", 0, true, 900000, -1},
    {"ups-minutes-delays", true, {}, "SIMUPS 700M", "SIM-FW 1.04", 0, false, 900000, -60},
    {"ups-minutes-delays-from-zero", true, {}, "SIMUPS 700Z", "SIM-FW 1.05", 0, false, 900000, 600},
    {"ups-shared-delays", true, {}, "SIMUPS 800S", "SIM-FW 1.07", 0, true, 900000, -1},
    {"ups-no-alarm",
     true,
     {valmon::FIELD_BUZZER_STATE},
     "SIMUPS 600N",
     "SIM-FW 1.01",
     0,
     true,
     900000,
     -1},
    {"ups-quirk-1",
     true,
     {},
     "MA-10 JP",
     "FWA100*A03",
     1u << QUIRK_POLL_CONTROLS,
     true,
     600000,
     -1},
    // Both names padded with spaces by the UPS.
    {"ups-quirk-2",
     true,
     {},
     "TB22RACK",
     "FWB200.B01",
     1u << QUIRK_POLL_CONTROLS,
     true,
     1980000,
     -1},
    // No vendor firmware index: the firmware number comes from iSerialNumber.
    {"ups-quirk-3",
     true,
     {},
     "UPS LC100",
     "FWC300.C02",
     1u << QUIRK_RAW_ACTIVE_POWER,
     true,
     600000,
     -1},
    {"ups-quirk-4",
     true,
     {},
     "DM 150D",
     "FWD410.D07",
     1u << QUIRK_RAW_ACTIVE_POWER,
     true,
     1050000,
     -1},
    {"hid-not-ups", false, {}, "", "", 0, true, 0, 0},
};

class hid_ups_binding : public HidUpsFixture, public ::testing::WithParamInterface<init_case> {};

TEST_P(hid_ups_binding, BindsAndInitialisesEachProfile) {
    const init_case& c = GetParam();
    plug(c.profile);
    register_and_connect();

    // ASSERT stops here, so a profile that does not bind as expected is not also checked field by
    // field.
    ASSERT_EQ(communicating(), c.binds);
    // A profile that does not bind must leave the context disconnected and the status in
    // comm-lost.
    if (!c.binds) {
        EXPECT_FALSE(ctx().connected);
        EXPECT_EQ(ups_data.status.state, valmon::UPS_STATE_COMM_LOST);
        return;
    }
    const std::set<int> never = {valmon::FIELD_UNUSED_13, valmon::FIELD_AUTO_RESTART,
                                 valmon::FIELD_FORCE_REBOOT};
    // Ids below kStatusFieldCount are looked up in the status availability, the rest in the
    // property availability. For "ups-no-alarm", FIELD_BUZZER_STATE is the one extra field
    // expected to be missing.
    for (int id = 0; id < static_cast<int>(valmon::kFieldCount); ++id) {
        const bool expected = never.count(id) == 0 && c.unavailable.count(id) == 0;
        const bool actual = id < static_cast<int>(valmon::kStatusFieldCount)
                                ? is_status_avail(ups_data.status, id)
                                : is_property_avail(ups_data.property, id);
        EXPECT_EQ(actual, expected) << "field " << id;
    }
    EXPECT_EQ(text(ups_data.property.model_name), c.model);
    // The product name is expected to equal the model string as well.
    EXPECT_EQ(text(ups_data.property.product_name), c.model);
    EXPECT_EQ(text(ups_data.property.firmware_num), c.firmware);
    EXPECT_EQ(hid_ups_quirks().flags, c.quirks);
    EXPECT_EQ(ups_data.property.off_delay_supported, c.off_delay_supported);
    EXPECT_EQ(ups_data.property.output_ratting_watt, c.output_ratting_watt);
    EXPECT_EQ(ups_data.property.delay_befor_shutdown, c.delay_befor_shutdown);
    // Every profile describes a 230 V, 50 Hz UPS on mains, fully charged.
    EXPECT_EQ(ups_data.status.batt_capacity, 100);
    EXPECT_EQ(ups_data.status.remain_runtime, 1800);
    EXPECT_TRUE(ups_data.status.util_present);
    EXPECT_EQ(ups_data.status.util_volt, 230000);
    EXPECT_EQ(ups_data.status.util_freq, 50000);
    EXPECT_EQ(ups_data.status.output_volt, 230000);
    EXPECT_EQ(ups_data.status.output_freq, 50000);
    EXPECT_EQ(ups_data.status.percent_load, 25000);
    EXPECT_EQ(ups_data.property.batt_volt, 27200);
    EXPECT_EQ(ups_data.property.input_ratting_volt, 230000);
    EXPECT_EQ(ups_data.property.low_volt_transfer, 170000);
    EXPECT_EQ(ups_data.property.high_volt_transfer, 280000);
    EXPECT_EQ(ups_data.property.volt_sensitivity, 1);
}

// gtest accepts only letters, digits and underscores in parameter names, so "ups-quirk-1" becomes
// "ups_quirk_1".
std::string case_name(const ::testing::TestParamInfo<init_case>& info) {
    std::string name = info.param.profile;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, hid_ups_binding, ::testing::ValuesIn(kInitCases), case_name);

using HidUpsInit = HidUpsFixture;

// Checks values the table does not cover: apparent power, alarm state, start-up delay and the
// stored diagnostic result.
TEST_F(HidUpsInit, CompleteProfileGetsItsRatingsAndAlarmInRecordUnits) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_EQ(ups_data.property.apparent_power, 1500000);
    EXPECT_TRUE(ups_data.property.buzzer_state);
    EXPECT_FALSE(ups_data.status.alarm_muting);
    EXPECT_EQ(ups_data.property.dealy_befor_startup, -1);
    std::int32_t result = 0;
    EXPECT_TRUE(hid_ups_diagnostic_result(driver(), &result));
    EXPECT_EQ(result, 6);
}

// The string report is read once before the names, then again with every other report.
TEST_F(HidUpsInit, ReadsStringReportsTwiceAndEveryOtherReportOnce) {
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    std::vector<int> ids = io_.feature_ids();
    // Without this check, resize would pad a short list with zeros and the message would hide how
    // many reads really happened.
    ASSERT_GE(ids.size(), 14u);
    ids.resize(14);  // then the writes of the connection read their reports
    EXPECT_THAT(ids, ::testing::ElementsAre(1, 2, 3, 1, 4, 16, 17, 21, 20, 23, 22, 24, 18, 25));
}

// A control byte in a name would forge lines in the cache file and in replies.
TEST_F(HidUpsInit, ControlBytesInNamesBecomeSpaces) {
    // The profile is edited before plugging, so the UPS itself answers string indexes 2 and 4 with
    // control bytes.
    valmon::hid::SimProfile profile = load("ups-complete");
    profile.strings[2] = "EVIL\nmodel_name=x\x7F";
    profile.strings[4] = "FW\r\t1";
    plug(std::move(profile));
    register_and_connect();
    ASSERT_TRUE(communicating());
    // The newline becomes a space and nothing of the trailing DEL is left.
    EXPECT_EQ(text(ups_data.property.model_name), "EVIL model_name=x");
    // CR and tab each become a space.
    EXPECT_EQ(text(ups_data.property.firmware_num), "FW  1");
    const auto cache = valmon::test_support::read_lines(valmon::paths::device_cache());
    EXPECT_THAT(cache, Contains("model_name=EVIL model_name=x"));
    // Fails if "model_name=x" ever stands as a line of its own, which is the forged line the test
    // guards against.
    EXPECT_THAT(cache, Not(Contains("model_name=x")));
}

// Index 0 is the USB language table, not a string of the UPS.
TEST_F(HidUpsInit, StringIndexZeroLeavesTheNameEmptyWithoutAsking) {
    // Sets the element at the model name's path to index 0 before connecting.
    auto ups = plug("ups-complete");
    set(*ups, "0x84:0x04/0x84:0x24/0x84:0xFE", 0);
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_EQ(text(ups_data.property.model_name), "");
    EXPECT_EQ(text(ups_data.property.firmware_num), "SIM-FW 2.10");
    // Under USB GET_DESCRIPTOR, wValue 0x03nn asks for string index nn. So 0x0300 must never be
    // sent, while 0x0304, the firmware string, still is.
    EXPECT_THAT(io_.control_values, Not(Contains(0x0300)));
    EXPECT_THAT(io_.control_values, Contains(0x0304));
}

// A device must answer strings in a language it lists; those that keep to that refuse
// language 0, so the names come from a second request in the first language listed.
struct language_case {
    const char* name;
    std::optional<std::vector<std::uint16_t>> listed;  // none: any language is taken
    std::vector<std::uint16_t> model_requests;         // wIndex of each request for string 2
};

class hid_ups_languages : public HidUpsFixture,
                          public ::testing::WithParamInterface<language_case> {};

TEST_P(hid_ups_languages, NamesAreReadInALanguageTheDeviceAnswers) {
    const language_case& c = GetParam();
    // Set before plugging; nullopt makes the simulated device answer any language.
    io_.string_languages = c.listed;
    plug("ups-complete");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_EQ(text(ups_data.property.model_name), "SIMUPS 1500");
    EXPECT_EQ(text(ups_data.property.firmware_num), "SIM-FW 2.10");
    std::vector<std::uint16_t> model_requests;
    // Keeps the wIndex, the language id, of every request for string 2, the model, in the order
    // they were sent.
    for (std::size_t i = 0; i < io_.control_values.size(); ++i) {
        if (io_.control_values[i] == 0x0302) {
            model_requests.push_back(io_.control_indexes[i]);
        }
    }
    EXPECT_EQ(model_requests, c.model_requests);
}

// With no list there is one request in language 0. With a list, the request in 0 is refused and is
// followed by one in the first language listed, 0x0407. An empty list falls back to 0x0409.
const language_case kLanguageCases[] = {
    {"AnyLanguage", std::nullopt, {0}},
    {"FirstListed", std::vector<std::uint16_t>{0x0407, 0x0409}, {0, 0x0407}},
    {"EmptyListMeansUsEnglish", std::vector<std::uint16_t>{}, {0, 0x0409}},
};

// Each case is named by its own name field.
INSTANTIATE_TEST_SUITE_P(Languages, hid_ups_languages, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string{info.param.name}; });

// A second UPS must not inherit the first one's quirk bit or the output rating it produced.
TEST_F(HidUpsInit, QuirksAreWorkedOutAfreshForEachUps) {
    plug("ups-quirk-4", "first");
    register_and_connect();
    ASSERT_TRUE(communicating());
    EXPECT_TRUE(hid_ups_quirks().item_exist(QUIRK_RAW_ACTIVE_POWER));

    bus_.unplug("first");
    // Lets the loop handle the unplug so communication is seen as lost before the next UPS
    // arrives.
    serve();
    ASSERT_FALSE(communicating());
    plug("ups-complete", "second");
    serve();
    ASSERT_TRUE(communicating());
    EXPECT_EQ(hid_ups_quirks().flags, 0u);
    // 900000 is the rating the table expects for "ups-complete" with no quirk applied.
    EXPECT_EQ(ups_data.property.output_ratting_watt, 900000);
}

TEST(hid_ups_quirk_table, GroupsNeedTheirModelAndFirmware) {
    struct quirk_case {
        const char* model;
        const char* firmware;
        std::uint32_t flags;
    };
    const quirk_case cases[] = {
        {"MA-10 JP", "FWA100*A03", 1u << QUIRK_POLL_CONTROLS},
        {"MA-12 JP", "FWA100.A01", 1u << QUIRK_POLL_CONTROLS},
        {"MA-10 JP", "FWA100*A04", 0},  // group 1 with another firmware
        {"ma-10 jp", "FWA100*A03", 0},  // compared case-sensitively
        {"TB22RACKa", "FWB200.B01", 1u << QUIRK_POLL_CONTROLS},
        {"TB22RACK", "FWC300.C01", 0},
        {"UPS LG87", "FWC300.C01", 1u << QUIRK_RAW_ACTIVE_POWER},
        {"DM 150D", "anything", 1u << QUIRK_RAW_ACTIVE_POWER},  // group 4: any firmware
        {"UPS DR102", "", 1u << QUIRK_RAW_ACTIVE_POWER},
        {"DM 150 ", "FWD410.D07", 0},  // whole names only
    };
    // Each case expects only its own pair's flags, 0 included, so a call must not keep bits set by
    // the call before.
    for (const quirk_case& c : cases) {
        apply_model_quirks(c.model, c.firmware);
        EXPECT_EQ(hid_ups_quirks().flags, c.flags) << c.model << " / " << c.firmware;
    }
    // Leaves the flags clear for tests that follow in the same process.
    reset_model_quirks();
}

// Each descriptor starts with its length byte and type 3; the decoder returns how many characters
// it wrote.
TEST(hid_ups_strings, DescriptorsDecodeToBoundedPrintableText) {
    struct string_case {
        std::vector<std::uint8_t> descriptor;
        std::size_t size;
        std::string expected;
    };
    // Example: 0x08 covers three code units, 0x7F, 0x00 and 'Z', and the first two each come out
    // as a space, giving "  Z". With an output size of 3, only two characters fit before the
    // terminator.
    const string_case cases[] = {
        {{0x0A, 0x03, 'A', 0, 'B', 0, '\n', 0, 'C', 0}, 64, "AB C"},
        // The low byte of each code unit; a unit that begins past the length is not taken.
        {{0x06, 0x03, 'U', 0x01, 'P', 0x00, 'S', 0x00}, 64, "UP"},
        {{0x02, 0x03, 'A', 0}, 64, ""},
        {{0x80, 0x03, 'A', 0}, 64, ""},  // 128 and more count as negative
        {{0xFF, 0x03, 'A', 0}, 64, ""},
        {{0x08, 0x03, 0x7F, 0, 0x00, 0, 'Z', 0}, 64, "  Z"},
        {{0x0A, 0x03, 'a', 0, 'b', 0, 'c', 0, 'd', 0}, 3, "ab"},
    };
    for (const string_case& c : cases) {
        // Zero-filled, so the string read below stops at a terminator even when the decoder writes
        // nothing.
        std::vector<char> out(c.size, '\0');
        const std::int32_t n = decode_string_descriptor(c.descriptor, out.data(), out.size());
        EXPECT_EQ(n, static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(out.data()), c.expected);
    }
    // The longest descriptor leaves the 64-byte field terminated.
    std::vector<std::uint8_t> longest(128, 'x');
    longest[0] = 0x7F;
    std::vector<char> field(64, '\0');
    EXPECT_EQ(decode_string_descriptor(longest, field.data(), field.size()), 63);
    EXPECT_EQ(field.back(), '\0');
}

// Any parse failure is recorded as a non-fatal failure and yields an empty list, which the
// caller's ASSERT_FALSE then stops on.
std::vector<Element> parse(const char* hex) {
    const auto bytes = valmon::hid::parse_hex_bytes(hex);
    EXPECT_TRUE(bytes.has_value());
    auto parsed = valmon::hid::parse_report_descriptor(bytes.value_or(std::vector<std::uint8_t>{}));
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : std::vector<Element>{};
}

// Returns the index of the nth non-collection element with that usage and report id. Because of
// short-circuit evaluation, nth is decremented only on a full match, so earlier matches are
// skipped.
std::size_t find(const std::vector<Element>& elements, std::uint16_t usage, std::uint8_t report,
                 std::size_t nth = 0) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].is_collection() && elements[i].usage == usage &&
            elements[i].report_id == report && nth-- == 0) {
            return i;
        }
    }
    // Returning 0 after ADD_FAILURE lets the comparison at the call site still run.
    ADD_FAILURE() << "no element " << usage;
    return 0;
}

TEST(hid_ups_usage, PathsBindFromTheElementOutwardsAndTheFirstElementWins) {
    // Report 1 holds a capacity element outside any PowerSummary and two run-time elements inside
    // one. Report 2 holds a capacity element inside a lone PowerSummary.
    const std::vector<Element> elements = parse(
        // UPS { capacity without PowerSummary; PowerSummary { run time, run time again } }
        "05 84 09 04 A1 01 85 01 75 08 95 01 15 00 26 FF 00"
        " 05 85 09 66 B1 02"
        " 05 84 09 24 A1 00 05 85 09 68 B1 02 09 68 B1 02 C0"
        " C0"
        // a PowerSummary with nothing around it
        " 05 84 09 24 A1 00 85 02 05 85 09 66 B1 02 C0");
    ASSERT_FALSE(elements.empty());
    ASSERT_TRUE(init_usage_values(elements));

    // Capacity binds to report 2's element, because the path needs PowerSummary, while run time
    // binds to the first of its two elements.
    EXPECT_EQ(bound_element(ROW_REMAINING_CAPACITY, ReportType::feature), find(elements, 0x66, 2));
    EXPECT_EQ(bound_element(ROW_RUN_TIME_TO_EMPTY, ReportType::feature), find(elements, 0x68, 1));
    // Both run-time elements are features (B1), so there is no input element for that row.
    EXPECT_FALSE(has_input_type_uvalue(ROW_RUN_TIME_TO_EMPTY));
    // The descriptor has no AC-present usage at all.
    EXPECT_FALSE(is_uvalue_available(ROW_AC_PRESENT));
    clear_usage_values();
    // With no elements, init reports failure.
    EXPECT_FALSE(init_usage_values({}));
}

}  // namespace
}  // namespace valmond::testing
