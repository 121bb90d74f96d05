#include "common/caret_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace valmon {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    add_escape_char(text, out);
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    remove_escape_char(text, out);
    return out;
}

TEST(CaretEscape, EncodesByTheFirstMatchingRule) {
    const struct {
        std::string_view text;
        std::string_view escaped;
    } cases[] = {
        {"", ""},
        {"echo hi", "echo hi"},
        {"a\n\nb\n", "a^\n^\nb^\n"},  // an empty line between two commands
        {"^^", "^^^^"},
        {"^^^", "^^^^^"},
        {"^x", "^x"},           // a lone caret before an ordinary byte
        {"x^", "x^"},           // and as the last byte
        {"end^\n", "end^^\n"},  // a caret ending a line
        {"^^\n", "^^^^^\n"},    // "^^" wins over "^" and a newline
        {"^^^\n", "^^^^^^\n"},  // then the third caret ends the line
        {"\n^\n\n", "^\n^^\n^\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped(c.text), c.escaped) << c.text;
        EXPECT_EQ(unescaped(c.escaped), c.text) << c.escaped;
    }
}

TEST(CaretEscape, AppendsToWhatTheBufferHolds) {
    std::string out = "SCRIPT_GET\n";
    add_escape_char("a\n", out);
    EXPECT_EQ(out, "SCRIPT_GET\na^\n");
    remove_escape_char("^\n", out);
    EXPECT_EQ(out, "SCRIPT_GET\na^\n\n");
}

TEST(CaretEscape, DecodingTakesOnlyWholeSequences) {
    EXPECT_EQ(unescaped("^"), "^");
    EXPECT_EQ(unescaped("^^"), "^^");
    EXPECT_EQ(unescaped("^^^"), "^^^");
    EXPECT_EQ(unescaped("^^^^^"), "^^^");
    EXPECT_EQ(unescaped("a\nb"), "a\nb");  // a newline nobody escaped passes through
}

// Every text over the bytes that matter comes back whole, and its escaped form never holds an
// empty line: every newline follows a caret.
TEST(CaretEscape, RoundTripsEveryTextAndNeverHoldsAnEmptyLine) {
    std::mt19937 random{12345};
    const std::string alphabet = "^^\n\na";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 12, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        const std::string e = escaped(text);
        ASSERT_EQ(unescaped(e), text) << "text: " << text;
        ASSERT_EQ(e.find("\n\n"), std::string::npos) << "text: " << text;
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (e[i] == '\n') {
                ASSERT_TRUE(i > 0 && e[i - 1] == '^') << "text: " << text;
            }
        }
    }
}

}  // namespace
}  // namespace valmon
