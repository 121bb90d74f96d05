// Picking the reply to a privileged request out of what its relay sends: pushes dropped, a
// script's last newline kept wherever the reads split it.
#include "client/halvex/core/privileged_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

// Complete means the reply is known; undecided means a whole reply is seen but the next bytes
// could still belong to it; open means no whole reply yet.
enum class ends { complete, undecided, open };

// complete() is checked before undecided(), so a reply that reports both counts as complete.
ends state_of(const privilegedReply& reply) {
    return reply.complete() ? ends::complete : reply.undecided() ? ends::undecided : ends::open;
}

TEST(PrivilegedReply, TheReplyIsTheFirstMessageThatIsNotAPush) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        ends state;
        std::string text;
    };
    // STATUS_PUSH, CONFIG_PUSH and ENERGY_PUSH are dropped from the text. Only the first other
    // message is kept. A SCRIPT_GET ending "echo^" keeps a third newline, and "echo ^" with
    // nothing after it stays undecided. A partial push adds nothing, while "SETUP_" followed by a
    // push is no push, so all of it is kept.
    const std::vector<Case> cases{
        {"a reply alone", {"SETUP\nerror_id=1\n\n"}, ends::complete, "SETUP\nerror_id=1\n\n"},
        {"pushes before and after it",
         {"STATUS_PUSH\nstate=0\n\nSETUP\nerror_id=1\n\nSTATUS_PUSH\nstate=1\n\n"},
         ends::complete,
         "SETUP\nerror_id=1\n\n"},
        {"every kind of push, everything in pieces",
         {"CONFIG_PUSH\nalarm=on\n\nENERGY_PU", "SH\nwatt=1\n\nSCRIPT_SET\nerr", "or_id=1\n", "\n"},
         ends::complete,
         "SCRIPT_SET\nerror_id=1\n\n"},
        {"a second message after the reply",
         {"SETUP\nerror_id=1\n\nSETUP\nerror_id=0\n\n"},
         ends::complete,
         "SETUP\nerror_id=1\n\n"},
        {"a script's last newline with its reply",
         {"SCRIPT_GET\necho^\n\n\nSTATUS_PUSH\nstate=0\n\n"},
         ends::complete,
         "SCRIPT_GET\necho^\n\n\n"},
        {"a script's last newline in a read of its own",
         {"SCRIPT_GET\necho^\n\n", "\n"},
         ends::complete,
         "SCRIPT_GET\necho^\n\n\n"},
        {"a script ending with a caret, a push after it",
         {"SCRIPT_GET\necho ^\n\n", "STATUS_PUSH\nstate=0\n\n"},
         ends::complete,
         "SCRIPT_GET\necho ^\n\n"},
        {"a script ending with a caret, nothing after it",
         {"SCRIPT_GET\necho ^\n\n"},
         ends::undecided,
         "SCRIPT_GET\necho ^\n\n"},
        {"an empty script, its last newline late",
         {"SCRIPT_GET\n\n", "\nSTATUS_PUSH\nstate=0\n\n"},
         ends::complete,
         "SCRIPT_GET\n\n\n"},
        {"pushes only", {"STATUS_PUSH\nstate=0\n\n"}, ends::open, ""},
        {"half a reply after a push", {"STATUS_PUSH\nstate=0\n\nSETUP\n"}, ends::open, "SETUP\n"},
        {"half of something else",
         {"SETUP_", "STATUS_PUSH\nsta"},
         ends::open,
         "SETUP_STATUS_PUSH\nsta"},
        {"the start of a push", {"STATUS_PUSH\n\n", "STATUS_PUSH\nsta"}, ends::open, ""},
        {"nothing", {}, ends::open, ""},
    };
    // A fresh reply for each case, with its reads appended in order.
    for (const Case& c : cases) {
        privilegedReply reply;
        for (const std::string& read : c.reads) {
            reply.append(read);
        }
        EXPECT_EQ(state_of(reply), c.state) << c.name;
        EXPECT_EQ(reply.text(), c.text) << c.name;
    }
}

// Replies between pushes, as a mains flood mixes them, read in two pieces split anywhere.
TEST(PrivilegedReply, EverySplitOfTheStreamGivesTheSameReply) {
    // The stream is two pushes, the reply, then one push. Splits run from 0 to the full size, so
    // an empty first or second read is included.
    const std::string push = "STATUS_PUSH\nstate=0\nac_present=1\n\n";
    for (const std::string reply :
         {"SCRIPT_GET\n#!/bin/sh^\necho ^^^^ ^\n^\nsync^\n\n\n", "SCRIPT_GET\necho ^\n\n",
          "SCRIPT_GET\n\n\n", "SCRIPT_SET\nerror_id=1\n\n"}) {
        const std::string stream = push + push + reply + push;
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            privilegedReply picked;
            picked.append(stream.substr(0, split));
            picked.append(stream.substr(split));
            // ASSERT stops the loop at the first failing split, so one fault gives one message
            // rather than hundreds.
            ASSERT_TRUE(picked.complete()) << reply << " split at " << split;
            ASSERT_EQ(picked.text(), reply) << "split at " << split;
        }
    }
}

// Only a whole reply with its error id confirms a change; what a cut-off relay or a stranger
// leaves behind does not.
TEST(PrivilegedReply, OnlyAWholeReplyWithItsErrorIdAnswersTheRequest) {
    const std::string request = "SETUP\nalarm=off\n\n";
    struct Case {
        const char* reply;
        bool answers;
    };
    // A reply answers only if it starts with the request's exact name and a newline, carries
    // error_id, and ends with a blank line; one extra newline is allowed. Cut-off text, an echo of
    // the request, another name or junk does not answer.
    const Case cases[] = {
        {"SETUP\nerror_id=1\n\n", true},
        {"SETUP\nerror_id=2\n\n", true},
        {"SETUP\nerror_id=1\n\n\n", true},
        {"", false},
        {"SETUP\n", false},
        {"SETUP\nerror_id=1", false},
        {"SETUP\nerror_id=1\n", false},
        {"SETUP\n\n", false},
        {"SETUP\nalarm=off\n\n", false},
        {"SETUPX\nerror_id=1\n\n", false},
        {"CONFIG\nerror_id=1\n\n", false},
        {"garbage\n\n", false},
        {"garbage", false},
        {"\n\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answers_request(request, c.reply), c.answers) << c.reply;
    }
    EXPECT_TRUE(answers_request("SCRIPT_SET\necho^\n\n", "SCRIPT_SET\nerror_id=1\n\n"));
    // A request with no known name is answered by nothing.
    EXPECT_FALSE(answers_request("no request", "SETUP\nerror_id=1\n\n"));
}

}  // namespace
}  // namespace valmon::halvex
