#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// A SETUP that writes to the UPS is answered with what the UPS made of the writes, and a UPS
// that takes its time with them holds neither the other clients nor that client's order.
namespace valmon::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
constexpr seconds kPromptAnswer{2};

std::string set_capacity(int percent) {
    return std::string{"set "} + kCapacity + " " + std::to_string(percent) + "\n";
}

bool connected_at(int charge) {
    const auto reply = status();
    return has_line(reply, "communication_lost=no") &&
           has_line(reply, "battery_capacity=" + std::to_string(charge));
}

std::string error_id(const std::optional<std::string>& reply) {
    return line_value(reply, "error_id").value_or("(no reply)");
}

std::string alarm_setting() {
    return line_value(exchange(paths::privileged_socket(), "CONFIG\n\n", "CONFIG\n"), "alarm")
        .value_or("(no reply)");
}

class FaultUpsWrites : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may use the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::mkdir(sim_dir().c_str(), 0700), 0);
        ::setenv("VALMON_HID_SIM", sim_dir().c_str(), 1);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, PROFILE_PATH, sim_dir()));
        ASSERT_TRUE(ups_.send(set_capacity(90)));
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(wait_until([] { return connected_at(90); }, seconds{20}));
    }
    void TearDown() override {
        ::unsetenv("VALMON_HID_SIM");
        if (daemon_.pid() > 0) {
            EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        }
    }

    // upssim takes its commands in order: once the charge set after them shows, they hold.
    void ups_commands(const std::string& lines, int charge) {
        ASSERT_TRUE(ups_.send(lines + set_capacity(charge)));
        ASSERT_TRUE(wait_until([charge] { return connected_at(charge); }, seconds{20}));
    }

    std::string sim_dir() const { return root_.file("/sim"); }

    TempRoot root_;
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
};

// Taken, the alarm write answers success and the setting follows; refused, it answers the
// failure code and the setting stays as the UPS holds it.
TEST_F(FaultUpsWrites, TheReplySaysWhetherTheUpsTookTheWrite) {
    EXPECT_EQ(error_id(exchange(paths::privileged_socket(), "SETUP\nalarm=off\n\n", "SETUP\n")),
              "1");
    EXPECT_EQ(alarm_setting(), "off");

    ups_commands("failwrites 1\n", 61);
    EXPECT_EQ(error_id(exchange(paths::privileged_socket(), "SETUP\nalarm=on\n\n", "SETUP\n")),
              "0");
    EXPECT_EQ(alarm_setting(), "off");
    EXPECT_GE(times_logged(paths::log_file(), "\tUPS I/O control fail!"), 1u);
}

// With every UPS reply a second late, the SETUP is answered once the write is, STATUS on
// another connection is answered promptly meanwhile, and the request sent right behind the
// SETUP is answered after it.
TEST_F(FaultUpsWrites, ASlowWriteHoldsOnlyItsOwnClient) {
    ups_commands("slow 1000\n", 63);
    SocketClient admin;
    ASSERT_TRUE(admin.connect(paths::privileged_socket()));
    const auto asked = steady_clock::now();
    ASSERT_TRUE(admin.send("SETUP\nalarm=off\n\nCONFIG\n\n"));

    const auto status_asked = steady_clock::now();
    EXPECT_TRUE(starts_with(status(), "STATUS\n"));
    EXPECT_LT(steady_clock::now() - status_asked, kPromptAnswer);

    std::vector<std::string> heads;
    std::optional<std::string> setup;
    while (heads.empty() || heads.back() != "CONFIG") {
        const auto message = admin.next_message();
        ASSERT_TRUE(message) << "no reply after " << heads.size() << " messages";
        const std::string head = message->substr(0, message->find('\n'));
        if (head == "SETUP") {
            setup = message;
            EXPECT_GE(steady_clock::now() - asked, milliseconds{1000});
        }
        if (head == "SETUP" || head == "CONFIG") {
            heads.push_back(head);
        }
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"SETUP", "CONFIG"}));
    EXPECT_EQ(error_id(setup), "1");
}

}  // namespace
}  // namespace valmon::e2e
