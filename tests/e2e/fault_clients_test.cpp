#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <random>
#include <string>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// Clients that misbehave, or simply come in numbers: each gets its own treatment and the others
// are served throughout.
namespace valmon::e2e {
namespace {

using namespace std::string_literals;

constexpr std::size_t kTableSize = 10;
constexpr std::size_t kPerUser = 4;
// Local users besides root (the test).
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;
constexpr uid_t kLastUser = 65532;
constexpr uid_t kFourthUser = 65531;
// Users 65500, 65501, ...: one connection each.
constexpr uid_t kManyUsers = 65500;

class FaultClients : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(daemon_.start());
    }
    void TearDown() override {
        if (daemon_.pid() > 0) {
            EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        }
    }

    static bool served(SocketClient& client) {
        return client.send("STATUS\n\n") && starts_with(client.reply("STATUS\n"), "STATUS\n");
    }
    // A new client is taken and served; once a slot is free it may take the daemon a turn of
    // its loop to see it.
    static bool newcomer_served() {
        return wait_until([] {
            SocketClient client;
            return client.connect(paths::user_socket()) && served(client);
        });
    }

    // Every users' slot of the user socket taken, each served: one by each of ten users, so that
    // none holds more than a newcomer may claim.
    static bool fill_table(std::array<SocketClient, kTableSize>& clients) {
        for (std::size_t i = 0; i < kTableSize; ++i) {
            if (!clients[i].connect_as(kManyUsers + static_cast<uid_t>(i), paths::user_socket()) ||
                !served(clients[i])) {
                return false;
            }
        }
        return true;
    }

    TempRoot root_;
    Valmond daemon_{VALMOND_PATH};
};

TEST_F(FaultClients, TenAreServedAndAnEleventhIsClosedAtOnce) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "clients of other users need root";
    }
    std::array<SocketClient, kTableSize> clients;
    ASSERT_TRUE(fill_table(clients));

    SocketClient eleventh;
    // The kernel takes it; the daemon not.
    ASSERT_TRUE(eleventh.connect_as(kLastUser, paths::user_socket()));
    eleventh.send("STATUS\n\n");
    EXPECT_TRUE(eleventh.closed_by_peer());
    EXPECT_EQ(eleventh.next_message(), std::nullopt);

    for (SocketClient& client : clients) {
        EXPECT_TRUE(served(client));
    }
    clients[3].close();
    EXPECT_TRUE(wait_until([] {
        SocketClient client;
        return client.connect_as(kLastUser, paths::user_socket()) && served(client);
    }));
}

// Three users holding all they may of the user socket's slots keep out neither a fourth nor
// root: a user below its share is let in in place of the idlest connection of a user holding
// the most, and root's connections have slots of their own.
TEST_F(FaultClients, UsersHoldingEverySlotKeepNoOtherUserOut) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "clients of other users need root";
    }
    const uid_t hoarders[] = {kNobody, kOtherUser, kLastUser};
    std::array<std::array<SocketClient, kPerUser>, std::size(hoarders)> hoards;
    for (std::size_t user = 0; user < std::size(hoarders); ++user) {
        for (SocketClient& client : hoards[user]) {
            ASSERT_TRUE(client.connect_as(hoarders[user], paths::user_socket()));
            served(client);
        }
    }
    SocketClient fourth;
    ASSERT_TRUE(fourth.connect_as(kFourthUser, paths::user_socket()));
    EXPECT_TRUE(served(fourth));
    std::array<SocketClient, kPerUser> own;
    for (SocketClient& client : own) {
        ASSERT_TRUE(client.connect(paths::user_socket()));
        EXPECT_TRUE(served(client));
    }
    // Each of the three keeps three.
    for (std::size_t user = 0; user < std::size(hoarders); ++user) {
        int kept = 0;
        for (SocketClient& client : hoards[user]) {
            kept += served(client) ? 1 : 0;
        }
        EXPECT_EQ(kept, 3) << "user " << hoarders[user];
    }
    EXPECT_TRUE(served(fourth));
}

// One user opening connection after connection and leaving them idle: it keeps four, the rest
// are closed at once, and another user gets its four every time.
TEST_F(FaultClients, OneUserCannotTakeTheSlotsOfAnother) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "clients of other users need root";
    }
    for (int round = 0; round < 3; ++round) {
        std::array<SocketClient, 12> hoard;
        int kept = 0;
        for (SocketClient& client : hoard) {
            ASSERT_TRUE(client.connect_as(kNobody, paths::user_socket()));
            kept += served(client) ? 1 : 0;
        }
        EXPECT_EQ(kept, static_cast<int>(kPerUser)) << "round " << round;

        std::array<SocketClient, kPerUser> own;
        for (SocketClient& client : own) {
            ASSERT_TRUE(client.connect(paths::user_socket()));
            EXPECT_TRUE(served(client)) << "round " << round;
        }
        SocketClient fifth;
        ASSERT_TRUE(fifth.connect(paths::user_socket()));
        EXPECT_TRUE(fifth.closed_by_peer());
    }
}

// Connections opened and closed at once in a burst hold none of the user's slots, even before
// the daemon has seen them close: the next connection is served every time.
TEST_F(FaultClients, ABurstOfClosedConnectionsHoldsNoSlot) {
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 100; ++i) {
            SocketClient client;
            ASSERT_TRUE(client.connect(paths::user_socket()));
        }
        SocketClient next;
        ASSERT_TRUE(next.connect(paths::user_socket()));
        EXPECT_TRUE(served(next)) << "round " << round;
    }
}

TEST_F(FaultClients, OneThatNeverReadsHoldsUpNoOtherAndLosesNothing) {
    SocketClient other;
    ASSERT_TRUE(other.connect(paths::user_socket()));
    SocketClient sluggish;
    ASSERT_TRUE(sluggish.connect(paths::user_socket()));

    // Requests until neither the daemon nor the kernel takes more: replies pile up unread.
    std::string burst;
    for (int i = 0; i < 4096; ++i) {
        burst += "STATUS\n\n";
    }
    std::size_t sent = 0;
    for (int idle = 0; idle < 3;) {
        // Goes on where the socket stopped taking, so no request is cut short or doubled.
        const std::size_t taken = sluggish.send_some(std::string_view{burst}.substr(sent % 8));
        sent += taken;
        idle = taken == 0 ? idle + 1 : 0;
        ASSERT_TRUE(served(other));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(served(other));
    }
    EXPECT_TRUE(newcomer_served());

    RecordProperty("requests_sent", static_cast<int>(sent / 8));
    // Once it reads, every request it sent is answered.
    std::size_t answered = 0;
    while (answered < sent / 8 && starts_with(sluggish.reply("STATUS\n"), "STATUS\n")) {
        ++answered;
    }
    EXPECT_EQ(answered, sent / 8);
    EXPECT_TRUE(served(other));
}

TEST_F(FaultClients, GarbageIsPassedOverAndAnEndlessRequestClosesOnlyItsConnection) {
    SocketClient bystander;
    ASSERT_TRUE(bystander.connect(paths::user_socket()));
    ASSERT_TRUE(served(bystander));

    // Messages that are no request get no reply; the connection stays and serves.
    std::mt19937 random{7};
    std::string garbage(16384, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    SocketClient babbler;
    ASSERT_TRUE(babbler.connect(paths::user_socket()));
    ASSERT_TRUE(babbler.send(garbage + "\n\nSTATUS\0\n\n"s + "\n\n\n\nNOT_A_REQUEST\n\n"));
    EXPECT_TRUE(served(babbler));
    EXPECT_TRUE(served(bystander));

    // 1 MiB with no empty line: far past the largest request, so the connection is closed.
    SocketClient endless;
    ASSERT_TRUE(endless.connect(paths::user_socket()));
    const std::string line(1023, 'A');
    std::string mebibyte;
    while (mebibyte.size() < (std::size_t{1} << 20)) {
        mebibyte += line + "\n";
    }
    endless.send(mebibyte);  // may fail part-way: the daemon closes as soon as it knows
    EXPECT_TRUE(endless.closed_by_peer());

    EXPECT_TRUE(served(bystander));
    EXPECT_TRUE(served(babbler));
    EXPECT_TRUE(newcomer_served());
}

// The daemon reads at most 64 KiB a turn: the last newline of a request one byte longer comes in
// the next read, and it is the script's own last line break.
TEST_F(FaultClients, AScriptIsStoredAlikeWhereverTheReadsSplitItsRequest) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root may use the privileged socket";
    }
    constexpr std::size_t kRequestSize = 65537;
    const std::string frame = "#!/bin/sh\n# ";
    const std::string script =
        frame + std::string(kRequestSize - script_set_request(frame + "\n").size(), 'x') + "\n";
    ASSERT_EQ(script_set_request(script).size(), kRequestSize);

    SocketClient admin;
    ASSERT_TRUE(admin.connect(paths::privileged_socket()));
    ASSERT_TRUE(admin.send(script_set_request(script)));
    ASSERT_EQ(admin.reply("SCRIPT_SET\n"), "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_TRUE(file_text(paths::hook_script()) == script) << "the script's end changed";
}

// Users holding every slot they may have leave root its own, on both sockets.
TEST_F(FaultClients, UserClientsHoldingEverySlotLeaveRootItsOwn) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root may use the privileged socket";
    }
    std::array<SocketClient, kTableSize> idle;
    ASSERT_TRUE(fill_table(idle));
    std::array<SocketClient, 3> admins;
    for (SocketClient& admin : admins) {
        ASSERT_TRUE(admin.connect(paths::privileged_socket()));
        EXPECT_TRUE(served(admin));
    }
    SocketClient window;
    ASSERT_TRUE(window.connect(paths::user_socket()));
    EXPECT_TRUE(served(window));
    SocketClient eleventh;
    ASSERT_TRUE(eleventh.connect_as(kLastUser, paths::user_socket()));
    EXPECT_TRUE(eleventh.closed_by_peer());
}

}  // namespace
}  // namespace valmon::e2e
