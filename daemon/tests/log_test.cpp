/*
 * Checks the log text helpers. format_log_line builds a timestamped line in a fixed record buffer,
 * get_time_str spells a delay in hours, minutes and seconds, and trim_space and
 * eliminate_tail_space clean fixed-width text fields.
 */
#include "daemon/src/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace valmond {
namespace {

class LogLineTest : public ::testing::Test {
protected:
    // TZ is forced to UTC and tzset rereads it, so local-time stamps are predictable; TearDown
    // unsets it for later tests.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(LogLineTest, StampIsImmediatelyFollowedByTheMessage) {
    std::array<char, kLogLineSize> record{};
    // 2026-12-13 19:18:12 UTC
    EXPECT_EQ(format_log_line(record, 1797189492, log_strings[11]),
              "2026/12/13 19:18:12 PM\tDaemon startups.\n");
    // The formatter adds nothing between stamp and message; the tab comes from the message itself.
    EXPECT_EQ(format_log_line(record, 1797152400, "\tx\n"), "2026/12/13 09:00:00 AM\tx\n");
}

TEST_F(LogLineTest, OverlongMessageIsCutButKeepsItsLineEnd) {
    std::array<char, kLogLineSize> record{};
    const std::string message = "\t" + std::string(400, 'a') + "\n";
    // The 402-character message cannot fit, so the line fills the record less one byte and still
    // ends with its newline.
    const std::string_view line = format_log_line(record, 0, message);
    EXPECT_EQ(line.size(), kLogLineSize - 1);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(0, 20), "1970/01/01 00:00:00 ");
}

TEST(LogTimeText, DelayTextForms) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "0 sec."},
        {59, "59 sec."},
        {60, "1 min., 0 sec."},
        {3600, "1 hr., 0 min., 0 sec."},
        {3599, "59 min., 59 sec."},
        {90000, "1 hr., 0 min., 0 sec."},  // whole days dropped
        {86399, "23 hr., 59 min., 59 sec."},
    };
    // Under a minute only seconds show, under an hour minutes and seconds, and otherwise all
    // three.
    for (const auto& c : cases) {
        EXPECT_STREQ(get_time_str(c.seconds).data(), c.text) << c.seconds;
    }
}

TEST(LogText, TrimSpace) {
    char field[64] = "  Model 1500  ";
    trim_space(field, sizeof field);
    EXPECT_STREQ(field, "Model 1500");
    // The text moves left by two, which frees bytes 10 to 13; index 12 shows they are zeroed and
    // not just cut off at 10.
    EXPECT_EQ(field[12], '\0');  // freed bytes are cleared

    char spaces[64];
    std::fill(std::begin(spaces), std::end(spaces), ' ');  // full field, no terminator
    trim_space(spaces, sizeof spaces);
    // The field has no terminator, so trim_space must stay within the given size and still empty
    // it.
    EXPECT_STREQ(spaces, "");

    char full[4] = {'a', 'b', ' ', ' '};  // no terminator either
    trim_space(full, sizeof full);
    EXPECT_STREQ(full, "ab");
}

TEST(LogText, EliminateTailSpaceKeepsTheFirstCharacter) {
    char firmware[16] = "1.2   ";
    eliminate_tail_space(firmware);
    EXPECT_STREQ(firmware, "1.2");
    char spaces[8] = "   ";
    eliminate_tail_space(spaces);
    // Three spaces shrink to one, the first character.
    EXPECT_STREQ(spaces, " ");
}

}  // namespace
}  // namespace valmond
