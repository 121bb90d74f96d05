// Gathering the long-lived channel's reads into whole texts, and where a parsed text goes.
#include "client/halvex/core/reply_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/halvex/core/ipc_protocol.h"
#include "common/field_id.h"
#include "common/ups_record.h"

namespace valmon::halvex {
namespace {

// Keeps only the texts append hands back, which it does once the gathered bytes end with a blank
// line.
std::vector<std::string> feed(replyAssembler& assembler, const std::vector<std::string>& reads) {
    std::vector<std::string> texts;
    for (const auto& read : reads) {
        if (auto text = assembler.append(read)) {
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

TEST(ReplyAssembler, ATextIsCompleteWhenTheBytesGatheredEndWithABlankLine) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> texts;
        std::size_t rest;
    };
    // rest is the number of bytes still held. In "ends inside a read" the blank line after STATUS
    // is in the middle of the first read, so nothing is returned and 12 + 3 = 15 bytes wait. Byte
    // by byte, "S\n\n" is returned and then "\n\n".
    const std::vector<Case> cases{
        {"one read", {"STATUS\nstate=0\n\n"}, {"STATUS\nstate=0\n\n"}, 0},
        {"blank line in a read of its own",
         {"STATUS\nstate=0\n", "\n"},
         {"STATUS\nstate=0\n\n"},
         0},
        {"a lone newline completes nothing", {"\n"}, {}, 1},
        {"ends inside a read, not at its end", {"STATUS\n\nCONF", "IG\n"}, {}, 15},
        {"a reply and a push glued, parsed as one",
         {"STATUS\n\nCONFIG_PUSH\nalarm=on\n", "\n"},
         {"STATUS\n\nCONFIG_PUSH\nalarm=on\n\n"},
         0},
        {"empty reads change nothing", {"", "STATUS\n", "", "\n"}, {"STATUS\n\n"}, 0},
        {"byte by byte", {"S", "\n", "\n", "\n", "\n"}, {"S\n\n", "\n\n"}, 0},
        // UTF-8 split between reads is kept byte for byte.
        {"split character",
         {"STATUS\nmodel_name=Caf\xc3", "\xa9\n\n"},
         {"STATUS\nmodel_name=Caf\xc3\xa9\n\n"},
         0},
    };
    for (const auto& c : cases) {
        replyAssembler assembler;
        EXPECT_EQ(feed(assembler, c.reads), c.texts) << c.name;
        EXPECT_EQ(assembler.size(), c.rest) << c.name;
        EXPECT_EQ(assembler.dropped(), 0u) << c.name;
    }
}

TEST(ReplyAssembler, AStatusReplySplitAnywhereIsParsedOnceWhole) {
    const std::string reply =
        "STATUS\nstate=0\nmodel_name=Model 1500\nload=45000\nbattery_capacity=100\n\n";
    // Parsing the whole reply once gives the field bitmap that each reassembled copy must match.
    ipcProtocol whole;
    response_kind whole_kind = RESPONSE_NONE;
    whole.parseDaemonResponse(reply, whole_kind);

    // Cuts run from 1 to size-1. The only blank line is at the very end, so the first part can
    // never complete a text.
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
        replyAssembler assembler;
        EXPECT_FALSE(assembler.append(reply.substr(0, cut))) << cut;
        const auto text = assembler.append(reply.substr(cut));
        ASSERT_TRUE(text) << cut;
        EXPECT_EQ(*text, reply) << cut;

        ipcProtocol protocol;
        response_kind kind = RESPONSE_NONE;
        EXPECT_EQ(protocol.parseDaemonResponse(*text, kind), 1);
        EXPECT_EQ(kind, RESPONSE_STATUS);
        EXPECT_EQ(protocol.getStatus()->fields, whole.getStatus()->fields);
        EXPECT_EQ(protocol.getStatus()->percent_load, 45000);
        EXPECT_EQ(protocol.getStatus()->batt_capacity, 100);
    }
}

TEST(ReplyAssembler, ATextThatNeverEndsIsDroppedAtTheLimit) {
    replyAssembler assembler;
    // Four blocks of a quarter of kMaxReplyText fill the limit exactly without dropping anything.
    const std::string block(kMaxReplyText / 4, 'x');
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(assembler.append(block));
    }
    EXPECT_EQ(assembler.size(), kMaxReplyText);
    EXPECT_EQ(assembler.dropped(), 0u);

    // One byte past the limit discards everything held and counts one drop.
    EXPECT_FALSE(assembler.append("x"));
    EXPECT_EQ(assembler.size(), 0u);
    EXPECT_EQ(assembler.dropped(), 1u);

    // Reading goes on: the next whole message comes through on its own.
    EXPECT_EQ(assembler.append("STATUS_PUSH\nstate=3\n\n"), "STATUS_PUSH\nstate=3\n\n");
    // The whole message after the drop comes through and leaves the drop count at 1.
    EXPECT_EQ(assembler.dropped(), 1u);
}

TEST(DispatchFor, ByKindAndOnlyForResultOne) {
    struct Case {
        int result;
        response_kind kind;
        refresh_routine routine;
    };
    // Only result 1 leads to a routine. SETUP and the out-of-range kind 9 lead to none, and
    // results 0, -1 or 2 lead to none for any kind.
    const std::vector<Case> cases{
        {1, RESPONSE_NONE, refresh_routine::none},
        {1, RESPONSE_STATUS, refresh_routine::summary},
        {1, RESPONSE_STATUS_PUSH, refresh_routine::summary},
        {1, RESPONSE_CONFIG, refresh_routine::configuration},
        {1, RESPONSE_CONFIG_PUSH, refresh_routine::configuration},
        {1, RESPONSE_SETUP, refresh_routine::none},
        {1, RESPONSE_VERSION, refresh_routine::version},
        {1, RESPONSE_ENERGY, refresh_routine::energy},
        {1, RESPONSE_ENERGY_PUSH, refresh_routine::energy},
        {1, static_cast<response_kind>(9), refresh_routine::none},
        {0, RESPONSE_STATUS_PUSH, refresh_routine::none},
        {-1, RESPONSE_CONFIG, refresh_routine::none},
        {2, RESPONSE_SETUP, refresh_routine::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatch_for(c.result, c.kind), c.routine) << c.result << " " << c.kind;
    }
}

// One message of each kind the long-lived channel carries, with the routine it goes to.
struct Message {
    const char* text;
    response_kind kind;
    refresh_routine routine;
};
// Two SETUPs are listed so that a failing code (2) is routed just like a success.
const Message kMessages[] = {
    {"STATUS\nstate=0\nbattery_capacity=80\n\n", RESPONSE_STATUS, refresh_routine::summary},
    {"STATUS_PUSH\nstate=0\nac_present=no\n\n", RESPONSE_STATUS_PUSH, refresh_routine::summary},
    {"CONFIG\nalarm=on\n\n", RESPONSE_CONFIG, refresh_routine::configuration},
    {"CONFIG_PUSH\nalarm=off\n\n", RESPONSE_CONFIG_PUSH, refresh_routine::configuration},
    {"VERSION\ndaemon_version=1.1\ncompatible=yes\n\n", RESPONSE_VERSION, refresh_routine::version},
    {"ENERGY\nday=1,2,3\n\n", RESPONSE_ENERGY, refresh_routine::energy},
    {"ENERGY_PUSH\ndate=2013030114\nday=5\n\n", RESPONSE_ENERGY_PUSH, refresh_routine::energy},
    {"SETUP\nerror_id=1\n\n", RESPONSE_SETUP, refresh_routine::none},
    {"SETUP\nerror_id=2\n\n", RESPONSE_SETUP, refresh_routine::none},
};

using Routed = std::vector<std::pair<refresh_routine, response_kind>>;

// Collects each (routine, kind) pair that dispatch_messages reports, in the order it reports them.
Routed route(ipcProtocol& protocol, std::string_view text) {
    Routed routed;
    dispatch_messages(protocol, text, [&](refresh_routine routine, response_kind kind) {
        routed.emplace_back(routine, kind);
    });
    return routed;
}

// Every pair of messages in one text, each order, glued and split at every byte: each message
// goes to its own routine in text order, whatever comes before or after it.
TEST(DispatchMessages, EveryMessageOfATextGoesToItsRoutineInTextOrder) {
    // All 81 ordered pairs, cut at every byte from 0 to the full length, with a fresh assembler
    // and protocol for each cut.
    for (const Message& first : kMessages) {
        for (const Message& second : kMessages) {
            const std::string text = std::string{first.text} + second.text;
            const Routed expected{{first.routine, first.kind}, {second.routine, second.kind}};
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                replyAssembler assembler;
                std::vector<std::string> texts;
                for (const std::string_view read :
                     {std::string_view{text}.substr(0, cut), std::string_view{text}.substr(cut)}) {
                    if (auto whole = assembler.append(read)) {
                        texts.push_back(std::move(*whole));
                    }
                }
                // Texts that came out of separate appends are routed one after another into the
                // same protocol.
                ipcProtocol protocol;
                Routed routed;
                for (const std::string& whole : texts) {
                    const Routed part = route(protocol, whole);
                    routed.insert(routed.end(), part.begin(), part.end());
                }
                EXPECT_EQ(routed, expected) << text << " cut at " << cut;
            }
        }
    }
}

// Reading the status inside the callback shows each message is parsed before its routine is
// called. The two summaries therefore see 90 and then 80.
TEST(DispatchMessages, EachMessageIsParsedBeforeTheNextOneIsRouted) {
    ipcProtocol protocol;
    std::vector<std::int32_t> capacities;
    dispatch_messages(protocol,
                      "STATUS_PUSH\nstate=0\nbattery_capacity=90\n\n"
                      "SETUP\nerror_id=0\n\n"
                      "STATUS\nstate=0\nbattery_capacity=80\n\n",
                      [&](refresh_routine routine, response_kind) {
                          if (routine == refresh_routine::summary) {
                              capacities.push_back(protocol.getStatus()->batt_capacity);
                          }
                      });
    // The failed SETUP between them refused only itself.
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{90, 80}));
}

TEST(DispatchMessages, LinesOutsideAnyMessageAreSkipped) {
    ipcProtocol protocol;
    // The daemon copy's diagnostics share its output.
    EXPECT_EQ(route(protocol, "usb lookup failed\nSTATUS\nstate=0\n\nnoise\n\n"),
              (Routed{{refresh_routine::summary, RESPONSE_STATUS}}));
    // A text made only of blank lines holds no message, so nothing is routed.
    EXPECT_EQ(route(protocol, "\n\n"), Routed{});
    // split_messages returns one view per message, from its name to its blank line; the leading
    // "x" line is dropped.
    EXPECT_EQ(split_messages("x\nSTATUS\n\nCONFIG\nalarm=on\n\n"),
              (std::vector<std::string_view>{"STATUS\n\n", "CONFIG\nalarm=on\n\n"}));
}

}  // namespace
}  // namespace valmon::halvex
