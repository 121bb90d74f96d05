// Gathering the long-lived channel's reads into whole texts, and where a parsed text goes.
#include "client/halvex/core/reply_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/halvex/core/ipc_protocol.h"
#include "common/field_id.h"
#include "common/ups_record.h"

namespace valmon::halvex {
namespace {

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
    ipcProtocol whole;
    response_kind whole_kind = RESPONSE_NONE;
    whole.parseDaemonResponse(reply, whole_kind);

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
    const std::string block(kMaxReplyText / 4, 'x');
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(assembler.append(block));
    }
    EXPECT_EQ(assembler.size(), kMaxReplyText);
    EXPECT_EQ(assembler.dropped(), 0u);

    EXPECT_FALSE(assembler.append("x"));
    EXPECT_EQ(assembler.size(), 0u);
    EXPECT_EQ(assembler.dropped(), 1u);

    // Reading goes on: the next whole message comes through on its own.
    EXPECT_EQ(assembler.append("STATUS_PUSH\nstate=3\n\n"), "STATUS_PUSH\nstate=3\n\n");
    EXPECT_EQ(assembler.dropped(), 1u);
}

TEST(DispatchFor, OnceByTheLastKindAndOnlyForResultOne) {
    struct Case {
        int result;
        response_kind kind;
        refresh_routine routine;
    };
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

TEST(DispatchFor, AFailedSetupBeforeAPushDispatchesNothingAndTheNextTextIsNormal) {
    replyAssembler assembler;
    ipcProtocol protocol;
    response_kind kind = RESPONSE_NONE;

    const auto first = assembler.append("SETUP\nerror_id=0\n\nSTATUS_PUSH\nstate=0\n\n");
    ASSERT_TRUE(first);
    const int result = protocol.parseDaemonResponse(*first, kind);
    EXPECT_EQ(dispatch_for(result, kind), refresh_routine::none);

    const auto second = assembler.append("STATUS_PUSH\nstate=0\n\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "STATUS_PUSH\nstate=0\n\n");
    EXPECT_EQ(dispatch_for(protocol.parseDaemonResponse(*second, kind), kind),
              refresh_routine::summary);
}

}  // namespace
}  // namespace valmon::halvex
