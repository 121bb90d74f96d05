/*
 * Unit tests for parse_command. One test checks that well-formed lines give the expected command
 * kind, usage path, value, report id or count. The other checks that each malformed line fails
 * with an error containing a given fragment.
 */
#include "tools/upssim/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace valmon::upssim {
namespace {

using ::testing::HasSubstr;

TEST(CommandTest, LinesBecomeCommands) {
    // Leading and trailing spaces and a tab between fields are accepted, and the value may be
    // negative.
    const auto set = parse_command("  set 0x84:0x04/0x85:0x66\t-5 ");
    ASSERT_TRUE(set) << set.error();
    const Command& s = set.value();
    EXPECT_EQ(s.kind, CommandKind::set);
    EXPECT_EQ(s.path, (hid::UsagePath{{0x84, 0x04}, {0x85, 0x66}}));
    EXPECT_EQ(s.value, -5);

    // A usage path may be written in decimal (132:4 is 0x84:0x04) and the value in hex, 0x1F
    // giving 31.
    const auto hex = parse_command("set 132:4 0x1F");
    ASSERT_TRUE(hex) << hex.error();
    EXPECT_EQ(hex.value().value, 31);

    // 255 is accepted as a report id; 256 and -1 are refused in the next test.
    const auto input = parse_command("input 255");
    ASSERT_TRUE(input);
    EXPECT_EQ(input.value().kind, CommandKind::input);
    EXPECT_EQ(input.value().report_id, 255);

    EXPECT_EQ(parse_command("unplug").value().kind, CommandKind::unplug);
    // A trailing carriage return is tolerated, as from lines ending in CRLF.
    EXPECT_EQ(parse_command("plug\r").value().kind, CommandKind::plug);
    EXPECT_EQ(parse_command("quit").value().kind, CommandKind::quit);
    EXPECT_EQ(parse_command("empty").value().kind, CommandKind::empty);
    EXPECT_EQ(parse_command("fail").value().kind, CommandKind::fail);
    EXPECT_EQ(parse_command("failsetups 3").value().count, 3);
    const auto strings = parse_command("failstrings 2");
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings.value().kind, CommandKind::failstrings);
    EXPECT_EQ(strings.value().count, 2);
    const auto writes = parse_command("failwrites 1");
    ASSERT_TRUE(writes);
    EXPECT_EQ(writes.value().kind, CommandKind::failwrites);
    EXPECT_EQ(writes.value().count, 1);
    EXPECT_EQ(parse_command("silent").value().kind, CommandKind::silent);
    EXPECT_EQ(parse_command("answer").value().kind, CommandKind::answer);
    const auto slow = parse_command("slow 700");
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow.value().kind, CommandKind::slow);
    EXPECT_EQ(slow.value().count, 700);
    EXPECT_EQ(parse_command("slow 0").value().count, 0);
    // A line of only spaces, a tab and a carriage return counts as blank.
    EXPECT_TRUE(is_blank(" \t\r"));
}

TEST(CommandTest, BadLinesSayWhatIsWrong) {
    // Each pair is a bad line and a fragment its error must contain: command names are
    // case-sensitive, counts refuse negatives and non-numbers, and the failstrings and slow
    // examples show their upper limits being refused.
    const std::pair<std::string, std::string> cases[] = {
        {"jump", "unknown command \"jump\""},
        {"SET 0x84:0x04 1", "unknown command"},
        {"set 0x84:0x04", "usage: set PATH VALUE"},
        {"set 0x84:0x04 1 2", "usage: set PATH VALUE"},
        {"set 0x84/0x04 1", "bad usage"},
        {"set 0x84:0x10000 1", "bad usage"},
        {"set 0x84:0x04 ten", "not an integer"},
        {"set 0x84:0x04 99999999999", "not an integer"},
        {"input", "usage: input ID"},
        {"input 256", "usage: input ID"},
        {"input -1", "usage: input ID"},
        {"quit now", "no arguments"},
        {"empty 3", "no arguments"},
        {"fail 1", "no arguments"},
        {"failsetups", "usage: failsetups N"},
        {"failsetups -1", "usage: failsetups N"},
        {"failstrings 1000001", "usage: failstrings N"},
        {"failwrites x", "usage: failwrites N"},
        {"silent now", "no arguments"},
        {"answer 1", "no arguments"},
        {"slow", "usage: slow N"},
        {"slow -1", "usage: slow N"},
        {"slow 600001", "usage: slow N"},
    };
    // ASSERT stops at the first line that wrongly parses, naming it, while the substring check
    // reports each line whose message differs.
    for (const auto& [line, reason] : cases) {
        const auto parsed = parse_command(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_THAT(parsed.error(), HasSubstr(reason)) << line;
    }
}

}  // namespace
}  // namespace valmon::upssim
