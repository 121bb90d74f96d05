/*
 * Tests the device cache, which keeps a UPS record's device type and properties as key=value text.
 * store_dev_location writes the text from build_dev_cache_text to paths::device_cache(), and
 * restore_dev_location reads it back through parse_dev_cache_text. The tests compare the writer
 * with a golden fixture, check which values each side skips, and check how keys and values are
 * matched. They also cover bounds on texts and numbers, damaged files and alone mode. The fixture
 * turns alone mode off around every test.
 */
#include "daemon/src/dev/dev_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "daemon/src/dev/device.h"
#include "daemon/src/run_mode.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "tests/support/scoped_root.h"

namespace valmond {
namespace {

using namespace std::string_literals;
using valmon::ups_property;
using valmon::ups_record;

// Reads a fixture whole from DAEMON_TEST_FIXTURES_DIR. If the file is missing, the result is
// empty, so the comparison fails instead of throwing.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(DAEMON_TEST_FIXTURES_DIR) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record the golden cache file holds.
ups_record golden_record() {
    ups_record ups;
    // The golden record uses the driver that dev_lookup(0) returns, the same one a restore binds.
    ups.device = dev_lookup(0);
    ups_property& p = ups.property;
    std::snprintf(p.model_name.data(), p.model_name.size(), "UPS 1500 LCD");
    std::snprintf(p.firmware_num.data(), p.firmware_num.size(), "FW 2.01");
    p.input_ratting_volt = 230000;
    p.apparent_power = 1500000;
    p.output_ratting_watt = 980000;
    p.last_diagnostic_result = 2;
    p.last_diagnostic_date = 1798761600;
    p.last_power_event = 1;
    p.last_power_event_date = 1798700000;
    p.last_power_event_during = 95;
    // These ids mark the ten properties set above as available. The cases below pair them with
    // cache keys, for example 16 with model_name, 29 with diagnostic_date and 32 with
    // power_event_during.
    for (const int id : {16, 18, 20, 21, 22, 28, 29, 30, 31, 32}) {
        set_property_avail(p, id);
    }
    return ups;
}

class DeviceCache : public ::testing::Test {
protected:
    void SetUp() override { set_alone_mode(false); }
    void TearDown() override { set_alone_mode(false); }

    static std::string cache_text() {
        std::string text;
        // The read is bounded at 1 << 16, that is 65536 bytes.
        valmon::fs::read_file(valmon::paths::device_cache(), text, 1 << 16);
        return text;
    }
    // Plants arbitrary text with the platform's file writer, bypassing build_dev_cache_text, so
    // the reader can be fed text the daemon would never write.
    static void write_cache(const std::string& text) {
        ASSERT_TRUE(valmon::fs::write_file_atomically(valmon::paths::device_cache(), text, 0644));
    }
    // Parses into a default property with no file involved, so only the given lines set anything.
    static ups_property parsed(const std::string& text) {
        ups_property property;
        parse_dev_cache_text(text, property);
        return property;
    }

    valmon::test_support::ScopedRoot root_{"vmdev", {"/var"}};
};

// The stored text must match the fixture byte for byte. Storing the restored record must reproduce
// the same bytes, which shows that reader and writer agree on every field.
TEST_F(DeviceCache, RoundTripThroughTheGoldenFile) {
    ASSERT_TRUE(store_dev_location(golden_record()));
    EXPECT_EQ(cache_text(), fixture("valmond.dev"));

    ups_record restored;
    restore_dev_location(restored);
    EXPECT_EQ(restored.device, dev_lookup(0));
    const ups_property& p = restored.property;
    const ups_property& want = golden_record().property;
    EXPECT_EQ(p.fields, want.fields);
    EXPECT_STREQ(p.model_name.data(), "UPS 1500 LCD");
    EXPECT_STREQ(p.firmware_num.data(), "FW 2.01");
    EXPECT_EQ(p.input_ratting_volt, want.input_ratting_volt);
    EXPECT_EQ(p.apparent_power, want.apparent_power);
    EXPECT_EQ(p.output_ratting_watt, want.output_ratting_watt);
    EXPECT_EQ(p.last_diagnostic_result, want.last_diagnostic_result);
    EXPECT_EQ(p.last_diagnostic_date, want.last_diagnostic_date);
    EXPECT_EQ(p.last_power_event, want.last_power_event);
    EXPECT_EQ(p.last_power_event_date, want.last_power_event_date);
    EXPECT_EQ(p.last_power_event_during, want.last_power_event_during);

    ASSERT_TRUE(store_dev_location(restored));
    EXPECT_EQ(cache_text(), fixture("valmond.dev"));
}

// Each change must make the writer drop a group of keys. Searching for a prefix such as
// "diagnostic_" checks that the result and date are dropped together: a missing date also removes
// the result. A missing power event date likewise removes power_event_during.
TEST_F(DeviceCache, WriterLeavesOutWhatIsUnknownOrUnfinished) {
    const struct {
        const char* name;
        void (*change)(ups_property&);
        const char* absent;
    } cases[] = {
        {"test in progress", [](ups_property& p) { p.last_diagnostic_result = 5; }, "diagnostic_"},
        {"no test", [](ups_property& p) { p.last_diagnostic_result = 6; }, "diagnostic_"},
        {"test without date", [](ups_property& p) { p.last_diagnostic_date = 0; }, "diagnostic_"},
        {"test date unavailable", [](ups_property& p) { clr_property_avail(p, 29); },
         "diagnostic_"},
        {"no power event", [](ups_property& p) { p.last_power_event = 0; }, "power_event"},
        {"power event without date", [](ups_property& p) { p.last_power_event_date = 0; },
         "power_event"},
        {"no duration yet", [](ups_property& p) { p.last_power_event_during = 0; },
         "power_event_during"},
        {"duration unavailable", [](ups_property& p) { clr_property_avail(p, 32); },
         "power_event_during"},
        {"no model name", [](ups_property& p) { clr_property_avail(p, 16); }, "model_name"},
        {"no rating", [](ups_property& p) { clr_property_avail(p, 21); }, "rating_power"},
    };
    for (const auto& c : cases) {
        ups_record ups = golden_record();
        c.change(ups.property);
        const std::string text = build_dev_cache_text(ups);
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name << ":\n" << text;
        // rfind at position 0 checks that the text still starts with the device type line.
        EXPECT_EQ(text.rfind("dev_type=0\n", 0), 0u) << c.name;
    }
}

// A diagnostic result of 5 is read as 3, and 4 is kept. Results 9, 0 or empty become 6 and
// unavailable. A power event result of 7 is accepted, while 8 gives 0 and unavailable. Negative
// dates and a duration of zero or less restore nothing. Spaces around the key and value are
// trimmed.
TEST_F(DeviceCache, ReaderRulesPerKey) {
    const struct {
        const char* line;
        std::int64_t (*value)(const ups_property&);
        int id;
        std::int64_t expected;
        bool available;
    } cases[] = {
        {"diagnostic_result=5",
         [](const ups_property& p) -> std::int64_t { return p.last_diagnostic_result; }, 28, 3,
         true},
        {"diagnostic_result=9",
         [](const ups_property& p) -> std::int64_t { return p.last_diagnostic_result; }, 28, 6,
         false},
        {"diagnostic_result=0",
         [](const ups_property& p) -> std::int64_t { return p.last_diagnostic_result; }, 28, 6,
         false},
        {"diagnostic_result=4",
         [](const ups_property& p) -> std::int64_t { return p.last_diagnostic_result; }, 28, 4,
         true},
        {"diagnostic_date=-5", [](const ups_property& p) { return p.last_diagnostic_date; }, 29, 0,
         false},
        {"diagnostic_date=1700000000", [](const ups_property& p) { return p.last_diagnostic_date; },
         29, 1700000000, true},
        {"power_event_result=7",
         [](const ups_property& p) -> std::int64_t { return p.last_power_event; }, 30, 7, true},
        {"power_event_result=8",
         [](const ups_property& p) -> std::int64_t { return p.last_power_event; }, 30, 0, false},
        {"power_event_date=-1", [](const ups_property& p) { return p.last_power_event_date; }, 31,
         0, false},
        {"power_event_during=0",
         [](const ups_property& p) -> std::int64_t { return p.last_power_event_during; }, 32, 0,
         false},
        {"power_event_during=-30",
         [](const ups_property& p) -> std::int64_t { return p.last_power_event_during; }, 32, 0,
         false},
        {"rating_volt=120000",
         [](const ups_property& p) -> std::int64_t { return p.input_ratting_volt; }, 22, 120000,
         true},
        {"rating_watt = 600000 ",
         [](const ups_property& p) -> std::int64_t { return p.output_ratting_watt; }, 20, 600000,
         true},
        // A key is found anywhere in the key part of the line.
        {"my_rating_power_x=900000",
         [](const ups_property& p) -> std::int64_t { return p.apparent_power; }, 21, 900000, true},
        // Values that are not numbers, or too large for the field, restore nothing.
        {"rating_volt=abc",
         [](const ups_property& p) -> std::int64_t { return p.input_ratting_volt; }, 22, 0, false},
        {"rating_volt=99999999999",
         [](const ups_property& p) -> std::int64_t { return p.input_ratting_volt; }, 22, 0, false},
        {"diagnostic_result=",
         [](const ups_property& p) -> std::int64_t { return p.last_diagnostic_result; }, 28, 6,
         false},
        {"rating_volt", [](const ups_property& p) -> std::int64_t { return p.input_ratting_volt; },
         22, 0, false},
    };
    for (const auto& c : cases) {
        // Each line is parsed on its own, with the line break a file would give it.
        const ups_property p = parsed(std::string(c.line) + "\n");
        EXPECT_EQ(c.value(p), c.expected) << c.line;
        EXPECT_EQ(is_property_avail(p, c.id), c.available) << c.line;
    }
}

TEST_F(DeviceCache, TextsAreTrimmedAndBounded) {
    // Values are trimmed on both sides, and the key may sit inside a longer key part.
    EXPECT_STREQ(parsed("model_name=   UPS 1500 LCD  \t \n").model_name.data(), "UPS 1500 LCD");
    EXPECT_STREQ(parsed("xmodel_namex=Other\n").model_name.data(), "Other");
    // An empty value still marks the property as available, with an empty text.
    EXPECT_STREQ(parsed("firmware_num=\n").firmware_num.data(), "");
    EXPECT_TRUE(is_property_avail(parsed("firmware_num=\n"), 18));
    // The value is what follows the first "=".
    EXPECT_STREQ(parsed("firmware_num=ID=18\n").firmware_num.data(), "ID=18");
    // A key name inside the value does not decide the key.
    EXPECT_STREQ(parsed("firmware_num=dev_type 2\n").firmware_num.data(), "dev_type 2");

    // A 100-character name is cut to its first 63 characters.
    const ups_property p = parsed("model_name=" + std::string(100, 'M') + "\n");
    EXPECT_EQ(std::string(p.model_name.data()), std::string(63, 'M'));

    EXPECT_FALSE(is_property_avail(parsed("model_name\n"), 16));
    // trim_sapce strips spaces, tabs, "\r" and "\n" from both ends, and a string of only spaces
    // becomes empty.
    EXPECT_EQ(trim_sapce(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_sapce("   "), "");
}

TEST_F(DeviceCache, RepeatedKeysLastValueWinsAndAvailabilityStays) {
    // For a repeated key, the last line sets the value. Here the invalid 9 resets the result to 6,
    // but the availability set by the valid first line stays.
    const ups_property p =
        parsed("rating_volt=1\nrating_volt=2\ndiagnostic_result=1\ndiagnostic_result=9\n");
    EXPECT_EQ(p.input_ratting_volt, 2);
    EXPECT_EQ(p.last_diagnostic_result, 6);
    EXPECT_TRUE(is_property_avail(p, 28));
}

TEST_F(DeviceCache, ModelNameWithALineBreakCannotForgeALine) {
    ups_record ups;
    // The writer replaces "\n", "\r" and "\x7f" with spaces, giving "UPS rating_volt=1" followed
    // by two spaces. The reader trims those spaces. Because the key part of that line is
    // model_name, rating_volt inside the value does not restore id 22.
    std::snprintf(ups.property.model_name.data(), ups.property.model_name.size(),
                  "UPS\nrating_volt=1\r\x7f");
    set_property_avail(ups.property, 16);
    ASSERT_TRUE(store_dev_location(ups));
    EXPECT_EQ(cache_text(), "dev_type=0\nmodel_name=UPS rating_volt=1  \n");

    ups_record restored;
    restore_dev_location(restored);
    EXPECT_STREQ(restored.property.model_name.data(), "UPS rating_volt=1");
    EXPECT_FALSE(is_property_avail(restored.property, 22));
}

TEST_F(DeviceCache, DamagedFilesRestoreOnlyWhatParses) {
    // Covers NUL and non-ASCII bytes, a line of 5000 "=", and keys placed after 300 or 200 other
    // characters on their line. Also covers a line cut off mid-key, lines of only "=", and numbers
    // too large for their field; 2147483648 is one past the largest 32-bit int. None of these may
    // restore id 29, 32 or 22, make the model name longer than 63 characters, or change the bound
    // driver.
    const std::string cases[] = {
        "\0\0\0model_name=\0X\nrating_volt=\xff\xfe\n"s,
        std::string(5000, '='),
        std::string(300, 'x') + "rating_volt=5\n" + std::string(200, 'y') + "model_name=Z\n",
        "rating_watt=9\nmodel_na",  // cut off in the middle of a line
        "\n\n\n=\n==\n=model_name\n",
        "diagnostic_date=99999999999999999999999\npower_event_during=2147483648\n",
    };
    for (const std::string& text : cases) {
        write_cache(text);
        ups_record ups;
        restore_dev_location(ups);
        EXPECT_EQ(ups.device, dev_lookup(0));
        const ups_property& p = ups.property;
        EXPECT_LE(std::char_traits<char>::length(p.model_name.data()), 63u);
        EXPECT_FALSE(is_property_avail(p, 29));
        EXPECT_FALSE(is_property_avail(p, 32));
        EXPECT_FALSE(is_property_avail(p, 22));
    }
    // In a file cut off mid-line, the complete line before the cut is still applied, while the
    // fragment sets nothing.
    write_cache("rating_watt=9\nmodel_na");
    ups_record ups;
    restore_dev_location(ups);
    EXPECT_EQ(ups.property.output_ratting_watt, 9);
    EXPECT_FALSE(is_property_avail(ups.property, 16));
}

TEST_F(DeviceCache, AloneModeNeitherReadsNorWritesButBindsTheDriver) {
    write_cache("rating_volt=120000\n");
    // In alone mode, a restore ignores the file but still binds the driver, and a store fails,
    // leaving the file as it was.
    set_alone_mode(true);
    ups_record ups;
    restore_dev_location(ups);
    EXPECT_EQ(ups.device, dev_lookup(0));
    EXPECT_FALSE(is_property_avail(ups.property, 22));
    EXPECT_FALSE(store_dev_location(golden_record()));
    EXPECT_EQ(cache_text(), "rating_volt=120000\n");
}

TEST_F(DeviceCache, MissingOrUnwritableFileIsNoError) {
    // Without a file, a restore leaves every field at its default. With /var removed, the store
    // returns false.
    ups_record ups;
    restore_dev_location(ups);
    EXPECT_EQ(ups.property.fields, ups_property{}.fields);
    std::filesystem::remove_all(root_.file("/var"));
    EXPECT_FALSE(store_dev_location(golden_record()));
}

}  // namespace
}  // namespace valmond
