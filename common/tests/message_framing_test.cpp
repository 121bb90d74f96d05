#include "common/message_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/caret_escape.h"
#include "common/script_limits.h"

namespace valmon {
namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> messages;  // in order
    std::string rest;                   // bytes still held afterwards
};

// Feeds the reads one after another and takes every whole message after each.
std::vector<std::string> frame(MessageFramer& framer, const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    std::string message;
    for (const auto& read : reads) {
        framer.append(read);
        while (framer.next(message) == MessageFramer::Result::kMessage) {
            out.push_back(message);
        }
    }
    return out;
}

TEST(MessageFraming, CutsTheStreamAtEachEmptyLine) {
    const std::vector<FramingCase> cases{
        {"one read", {"STATUS\n\n"}, {"STATUS\n\n"}, ""},
        {"end split over two reads", {"STATUS\n", "\n"}, {"STATUS\n\n"}, ""},
        {"end split, body after",
         {"VERSION\nclient_version=1.1.1\n", "\nSTA"},
         {"VERSION\nclient_version=1.1.1\n\n"},
         "STA"},
        {"two in one read", {"STATUS\n\nCONFIG\n\n"}, {"STATUS\n\n", "CONFIG\n\n"}, ""},
        {"one and a half", {"STATUS\n\nCONF", "IG\n", "\n"}, {"STATUS\n\n", "CONFIG\n\n"}, ""},
        {"byte by byte", {"S", "\n", "\n", "\n"}, {"S\n\n"}, "\n"},
        {"a lone newline ends nothing", {"STATUS\n"}, {}, "STATUS\n"},
        {"newlines right after the end belong to it", {"A\n\n\nB\n\n"}, {"A\n\n\n", "B\n\n"}, ""},
        // An escaped script that ends with a line break, then the empty line.
        {"script ending with a line break",
         {"SCRIPT_SET\necho^\n\n\n"},
         {"SCRIPT_SET\necho^\n\n\n"},
         ""},
    };
    for (const auto& c : cases) {
        MessageFramer framer;
        EXPECT_EQ(frame(framer, c.reads), c.messages) << c.name;
        EXPECT_EQ(framer.size(), c.rest.size()) << c.name;
        // What is held is exactly the rest: closing it gives it back.
        std::string rest;
        for (const auto& m : frame(framer, {"#\n\n"})) {
            rest += m;
        }
        EXPECT_EQ(rest, c.rest + "#\n\n") << c.name;
    }
}

TEST(MessageFraming, ManySmallMessagesKeepTheirOrderAcrossCompaction) {
    MessageFramer framer;
    std::vector<std::string> expected;
    std::string stream;
    for (int i = 0; i < 2000; ++i) {
        expected.push_back("M" + std::to_string(i) + "\n\n");
        stream += expected.back();
    }
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < stream.size(); at += 7) {
        reads.push_back(stream.substr(at, 7));
    }
    EXPECT_EQ(frame(framer, reads), expected);
    EXPECT_TRUE(framer.empty());
}

TEST(MessageFraming, AMessageLongerThanTheLimitOverflows) {
    constexpr std::size_t kLimit = 16;
    std::string message;
    {
        MessageFramer framer{kLimit};
        framer.append(std::string(kLimit - 2, 'x') + "\n\n");  // exactly the limit
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kMessage);
    }
    {
        MessageFramer framer{kLimit};
        framer.append(std::string(kLimit, 'x'));
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kNone);
        framer.append("y");  // unfinished and too long
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kOverflow);
    }
    {
        MessageFramer framer{kLimit};
        framer.append(std::string(kLimit - 1, 'x') + "\n\n");  // whole, one byte too long
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kOverflow);
        framer.clear();
        framer.append("STATUS\n\n");
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kMessage);
        EXPECT_EQ(message, "STATUS\n\n");
    }
    {
        // Only the message being gathered counts, not those already taken.
        MessageFramer framer{kLimit};
        framer.append("0123456789ab\n\n0123456789ab\n\n");
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kMessage);
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kMessage);
        EXPECT_EQ(framer.next(message), MessageFramer::Result::kNone);
    }
}

// Every byte of the script a newline, each escaped as two; its last newline is among the three
// that end the request.
TEST(MessageFraming, TheScriptRequestLimitHoldsTheLargestScriptEscapedAtItsWorst) {
    for (const char byte : {'\n', '^'}) {
        std::string request{kScriptSetHeader};
        add_escape_char(std::string(kMaxScriptSize, byte), request);
        request += kMessageEnd;
        EXPECT_EQ(request.size(), kMaxScriptRequestSize);
        MessageFramer framer{kMaxScriptRequestSize};
        framer.append(request);
        std::string message;
        ASSERT_EQ(framer.next(message), MessageFramer::Result::kMessage);
        EXPECT_EQ(message, request);
    }
}

}  // namespace
}  // namespace valmon
