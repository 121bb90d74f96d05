/*
 * Checks how the daemon routes and answers request texts, with a privileged flag per channel.
 * route_request picks a request_kind, ipc_process_request appends the reply to the caller's
 * buffer, and ipc_process_push builds the texts sent for notices. read_body_lines and
 * fetch_key_value split message bodies into keys and values. The fixture resets alone mode,
 * ups_data, the changed-property state and daemon_setting before and after each test, as all of
 * them are shared globals.
 */
#include "daemon/src/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/src/config.h"
#include "daemon/src/protocol_lines.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

class ProtocolDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        set_alone_mode(false);
        ups_data = valmon::ups_record{};
        status_property_changed.reset();
        setting_init(daemon_setting);
    }
};

TEST_F(ProtocolDispatchTest, RouteByFirstMarkerInTableOrder) {
    using enum request_kind;
    // A message is a marker line, optional body lines and then an empty line; the rows pin which
    // kind wins when several messages or markers appear.
    const struct {
        std::string request;
        bool privileged;
        request_kind kind;
    } cases[] = {
        {"STATUS\n\n", false, status},
        {"STATUS\n\n", true, status},
        {"CONFIG\n\n", false, config},
        {"STATUS_PUSH\n\n", false, status_push},
        {"CONFIG_PUSH\n\n", false, config_push},
        {"VERSION\nclient_version=1.1.1\n\n", false, version},
        {"ENERGY\nmin_date\n\n", false, energy},
        {"ENERGY_PUSH\n\n", false, energy_push},
        // Several messages in one text: the table's order decides, not the text's.
        {"STATUS\n\nCONFIG\n\n", false, config},
        {"VERSION\nclient_version=1.1.1\n\nSTATUS\n\n", false, status},
        {"junk STATUS\n\n", false, status},
        // The script rows are for the privileged channels only, and a refusal ends the search.
        {"SCRIPT_GET\n\n", false, none},
        {"SCRIPT_SET\nrm -rf /\n\n", false, none},
        {"SCRIPT_GET\n\nSTATUS\n\n", false, none},
        {"SCRIPT_GET\n\n", true, script_get},
        {"SCRIPT_SET\necho^n\n\n", true, script_set},
        {"SCRIPT_GET\nSCRIPT_SET\n\n", true, script_get},
        {"SCRIPT_SET\nSCRIPT_GET\n\n", true, script_set},
        {"SCRIPT_SET\necho SCRIPT_GET\n\n", true, script_set},
        // SETUP: everything when privileged; on the user socket only the mute.
        {"SETUP\nalarm=on\nsensitivity=high\n\n", true, setup},
        {"SETUP\nalarm=mute\n\n", true, setup},
        {"SETUP\nalarm=mute\n\n", false, setup_mute},
        {"SETUP\nsensitivity=high\nalarm=mute\n\n", false, setup_mute},
        {"SETUP\nalarm=on\nsensitivity=high\n\n", false, none},
        {"SETUP\nalarm=mute", false, none},
        // Unknown, incomplete or misspelt requests.
        {"HELLO\n\n", true, none},
        {"STATUS\n", true, none},
        {"status\n\n", true, none},
        {"STATUS", true, none},
    };
    // Read together, the rows show that CONFIG is tried before STATUS and STATUS before VERSION. A
    // marker may follow other text. A refused unprivileged script request stops the search even
    // when STATUS follows. A script message keeps its own kind when the other script marker
    // appears after it. An unprivileged SETUP is accepted as setup_mute with an alarm=mute line
    // and refused without one.
    for (const auto& c : cases) {
        EXPECT_EQ(route_request(c.request, c.privileged), c.kind)
            << c.request << " privileged=" << c.privileged;
    }
}

TEST_F(ProtocolDispatchTest, RequestsWithoutAReply) {
    // Each row must leave the reply empty; an empty request still returns true, while unknown,
    // refused or incomplete ones, such as VERSION without client_version, return false.
    const struct {
        std::string request;
        bool privileged;
        bool result;
    } cases[] = {
        {"", false, true},
        {"HELLO\n\n", true, false},
        {"SCRIPT_GET\n\n", false, false},
        {"SCRIPT_SET\nx\n\n", false, false},
        {"SETUP\nalarm=on\nsensitivity=high\n\n", false, false},
        {"VERSION\n\n", true, false},
    };
    for (const auto& c : cases) {
        std::string request = c.request;
        std::string response;
        EXPECT_EQ(ipc_process_request(request, response, c.privileged), c.result) << c.request;
        EXPECT_EQ(response, "") << c.request;
    }
}

TEST_F(ProtocolDispatchTest, StatusFollowedByConfigIsAnsweredWithConfigOnly) {
    std::string both = "STATUS\n\nCONFIG\n\n";
    std::string response;
    EXPECT_TRUE(ipc_process_request(both, response, false));

    // The expected text is whatever a lone CONFIG request yields, so the test depends on the
    // config's contents only through its first line.
    std::string config = "CONFIG\n\n";
    std::string expected;
    ipc_process_request(config, expected, false);
    EXPECT_EQ(response, expected);
    EXPECT_EQ(response.rfind("CONFIG\nalarm=on\n", 0), 0u);
}

TEST_F(ProtocolDispatchTest, ReplyIsAppendedToWhatTheBufferHolds) {
    std::string request = "STATUS\n\n";
    std::string response = "earlier\n\n";
    // The reply goes after the bytes already in the buffer, which stay as they were.
    EXPECT_TRUE(ipc_process_request(request, response, false));
    EXPECT_EQ(response, "earlier\n\nSTATUS\nstate=3\n\n");
}

TEST_F(ProtocolDispatchTest, PushTexts) {
    std::string response;
    EXPECT_TRUE(ipc_process_push(NOTICE_STATUS, response));
    EXPECT_EQ(response, "STATUS_PUSH\nstate=3\n\n");

    response.clear();
    // Notice values 0 and 4 succeed but append nothing.
    EXPECT_TRUE(ipc_process_push(0, response));
    EXPECT_TRUE(ipc_process_push(4, response));
    EXPECT_EQ(response, "");

    // No watt-hour history in alone mode, so no energy push either.
    set_alone_mode(true);
    EXPECT_FALSE(ipc_process_push(NOTICE_ENERGY, response));
    EXPECT_EQ(response, "");
}

TEST_F(ProtocolDispatchTest, ServiceModeNoticeReachesTheClientTable) {
    // In service mode both notices are passed on and report success.
    EXPECT_TRUE(onnotice_changed(NOTICE_STATUS));
    EXPECT_TRUE(onnotice_changed(NOTICE_CONFIG));
}

TEST(ProtocolBodyLines, SplitKeysAndValues) {
    // Keys and values of 63 characters are kept; 64 is over the limit.
    const std::string key63(63, 'k');
    const std::string key64(64, 'k');
    const std::string value63(63, 'v');
    const std::string value64(64, 'v');
    // The marker, the first non-empty line, is not returned; empty lines are skipped, the split is
    // at the first '=', an empty key or value is kept, and a last line without a newline still
    // counts.
    const struct {
        std::string text;
        std::vector<std::string> lines;  // "key=value", or "key" for a bare key
    } cases[] = {
        {"SETUP\nalarm=mute\n\n", {"alarm=mute"}},
        {"\n\nSETUP\n\nreset\n\nalarm=\n\n", {"reset", "alarm="}},
        {"SETUP\na=b=c\n=x\n", {"a=b=c", "=x"}},
        {"SETUP\nlast=line", {"last=line"}},
        {"SETUP\n", {}},
        {"", {}},
        // Over-long keys and values are skipped whole.
        {"SETUP\n" + key63 + "=1\n" + key64 + "=2\n", {key63 + "=1"}},
        {"SETUP\nk=" + value63 + "\nk=" + value64 + "\n", {"k=" + value63}},
        {"SETUP\n" + key63 + "\n" + key64 + "\n", {key63}},
    };
    // Each body line is rebuilt as key=value, or as the bare key when it has no value, to compare
    // with the row.
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (const body_line& line : read_body_lines(c.text)) {
            std::string text{line.key};
            if (line.has_value) {
                text += "=";
                text += line.value;
            }
            lines.push_back(text);
        }
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(ProtocolBodyLines, FetchKeyValueCutsOverlongParts) {
    // Unlike read_body_lines, over-long parts are cut to 63 characters, not dropped; an empty line
    // returns false and touches neither output.
    const struct {
        std::string line;
        bool result;
        std::string key;
        std::string value;
    } cases[] = {
        {"", false, "old-key", "old-value"},
        {"day=20260305", true, "day", "20260305"},
        {"a=b=c", true, "a", "b=c"},
        {"day=", true, "day", ""},
        {"min_date", true, "min_date", "old-value"},  // a bare key leaves the value alone
        {std::string(70, 'k') + "=" + std::string(70, 'v'), true, std::string(63, 'k'),
         std::string(63, 'v')},
        {std::string(64, 'k'), true, std::string(63, 'k'), "old-value"},
    };
    for (const auto& c : cases) {
        std::string key = "old-key";
        std::string value = "old-value";
        EXPECT_EQ(fetch_key_value(c.line, key, value), c.result) << c.line;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
    // The fourth argument caps the value: with 3, two characters of 2026 are kept, just as the
    // default keeps 63.
    std::string key;
    std::string value;
    EXPECT_TRUE(fetch_key_value("year=2026", key, value, 3));
    EXPECT_EQ(value, "20");
}

}  // namespace
}  // namespace valmond
