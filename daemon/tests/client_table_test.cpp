#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/script_limits.h"
#include "daemon/src/client.h"
#include "daemon/tests/socket_fixture.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond::testing {
namespace {

class ClientTable : public SocketFixture {
protected:
    void SetUp() override {
        SocketFixture::SetUp();
        listen();
    }

    // Reads until `size` bytes have come or the daemon stops sending, serving it in between.
    std::string read_exactly(int fd, std::size_t size) {
        std::string got;
        for (int idle_turns = 0; got.size() < size && idle_turns < 3;) {
            const std::string more = read_available(fd);
            idle_turns = more.empty() ? idle_turns + 1 : 0;
            got += more;
            serve();
        }
        return got;
    }

    static std::string push_text(int kind) {
        std::string text;
        ipc_process_push(kind, text);
        return text;
    }
    static std::string repeat(const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += text;
        }
        return out;
    }
    // What this peer has sent that the daemon has not read yet (kernel accounting, not bytes).
    static int unread_by_daemon(int fd) {
        int queued = 0;
        EXPECT_EQ(::ioctl(fd, SIOCOUTQ, &queued), 0);
        return queued;
    }
};

using valmon::test_support::connect_as;

// Connections of several local users: root (the test) and unprivileged ones.
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;
constexpr uid_t kThirdUser = 65532;
// Users 65500, 65501, ...: one connection each.
constexpr uid_t kManyUsers = 65500;

TEST_F(ClientTable, TenClientsOfASocketAreServedAnEleventhIsClosedAndAFreedSlotIsReused) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "peers of other users need root";
    }
    // Ten users with one connection each fill the users' ten slots.
    std::vector<UniqueFd> peers;
    for (uid_t i = 0; i < 10; ++i) {
        peers.emplace_back(connect_as(kManyUsers + i, ipc_path(IPC_MODE_USER)));
        ASSERT_TRUE(peers.back());
    }
    serve();
    EXPECT_EQ(client_count(), 10u);
    EXPECT_TRUE(client_check_full(false));
    EXPECT_FALSE(client_check_full(true));

    // No user holds two more than an eleventh: it is not let in.
    const UniqueFd eleventh{connect_as(kManyUsers + 10, ipc_path(IPC_MODE_USER))};
    serve();
    EXPECT_TRUE(closed_by_daemon(eleventh.get()));
    // Root's own share of the user socket and its ten of the privileged socket are beside them.
    for (int i = 0; i < 4; ++i) {
        peers.push_back(connected(IPC_MODE_USER));
    }
    for (int i = 0; i < 10; ++i) {
        peers.push_back(connect_to(IPC_MODE_PRIVILEGED));
    }
    serve();
    EXPECT_EQ(client_count(), 24u);
    const UniqueFd fifth_of_root = connected(IPC_MODE_USER);
    EXPECT_TRUE(closed_by_daemon(fifth_of_root.get()));
    const UniqueFd eleventh_root = connected(IPC_MODE_PRIVILEGED);
    EXPECT_TRUE(closed_by_daemon(eleventh_root.get()));
    for (const auto& peer : peers) {
        send_all(peer.get(), "STATUS\n\n");
        EXPECT_FALSE(read_available(peer.get()).empty());
    }

    peers.front().reset();
    serve();
    EXPECT_EQ(client_count(), 23u);
    const UniqueFd next{connect_as(kManyUsers + 10, ipc_path(IPC_MODE_USER))};
    serve();
    EXPECT_EQ(client_count(), 24u);
    send_all(next.get(), "CONFIG\n\n");
    EXPECT_EQ(read_available(next.get()), reply_to("CONFIG\n\n"));
}

// Users holding all the users' slots keep out no user with fewer: the user holding the most
// gives up the connection it has been silent on longest. A user within one of the most is not
// let in, so that two users never take a slot from each other in turn.
TEST_F(ClientTable, AUserBelowItsShareTakesTheIdlestSlotOfTheUserHoldingMost) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "peers of other users need root";
    }
    auto connect_user = [this](uid_t uid) {
        UniqueFd fd{connect_as(uid, ipc_path(IPC_MODE_USER))};
        EXPECT_TRUE(fd);
        serve();
        return fd;
    };
    std::vector<UniqueFd> nobody;
    std::vector<UniqueFd> other;
    std::vector<UniqueFd> third;
    for (int i = 0; i < 4; ++i) {
        nobody.push_back(connect_user(kNobody));
    }
    for (int i = 0; i < 4; ++i) {
        other.push_back(connect_user(kOtherUser));
    }
    for (int i = 0; i < 2; ++i) {
        third.push_back(connect_user(kThirdUser));
    }
    ASSERT_TRUE(client_check_full(false));
    // Heard from: nobody's first, then every one of the other user's.
    auto heard_from = [this](int fd) {
        send_all(fd, "STATUS\n\n");
        EXPECT_EQ(read_available(fd), reply_to("STATUS\n\n"));
    };
    heard_from(nobody[0].get());
    for (const auto& peer : other) {
        heard_from(peer.get());
    }

    // Nobody and the other user hold four: nobody's second is the idlest of theirs.
    const UniqueFd fourth = connect_user(kManyUsers);
    EXPECT_TRUE(closed_by_daemon(nobody[1].get()));
    // Now the other user alone holds four: its first is its idlest.
    const UniqueFd fifth = connect_user(kManyUsers + 1);
    EXPECT_TRUE(closed_by_daemon(other[0].get()));
    // The third user holds two of the most's three: it keeps what it has, and so do the others.
    const UniqueFd third_again = connect_user(kThirdUser);
    EXPECT_TRUE(closed_by_daemon(third_again.get()));
    EXPECT_EQ(client_count(), 10u);
    for (const int fd :
         {nobody[0].get(), nobody[2].get(), nobody[3].get(), other[1].get(), other[2].get(),
          other[3].get(), third[0].get(), third[1].get(), fourth.get(), fifth.get()}) {
        send_all(fd, "CONFIG\n\n");
        EXPECT_EQ(read_available(fd), reply_to("CONFIG\n\n"));
    }
}

// Connections whose peers closed before the daemon saw it hold no slot: a burst of connections
// opened and closed leaves room for the next, and what they sent is still taken.
TEST_F(ClientTable, PeersThatHaveClosedHoldNoSlot) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "peers of other users need root";
    }
    std::filesystem::create_directories(root_.file("/etc"));
    const struct {
        const char* name;
        int mode;
        std::vector<uid_t> live;  // served before the burst
        std::vector<uid_t> gone;  // connected and closed, then the next one connects
        uid_t next;
    } cases[] = {
        {"a user's share", IPC_MODE_USER, {}, {kNobody, kNobody, kNobody, kNobody}, kNobody},
        {"root's share of the user socket", IPC_MODE_USER, {}, {0, 0, 0, 0}, 0},
        {"the users' slots",
         IPC_MODE_USER,
         {kManyUsers, kManyUsers + 1, kManyUsers + 2, kManyUsers + 3, kManyUsers + 4,
          kManyUsers + 5},
         {kManyUsers + 6, kManyUsers + 7, kManyUsers + 8, kManyUsers + 9},
         kManyUsers + 10},
        {"the privileged socket's slots", IPC_MODE_PRIVILEGED, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve();  // the connections of the case before are gone
        ASSERT_EQ(client_count(), 0u);
        std::vector<UniqueFd> live;
        for (const uid_t uid : c.live) {
            live.emplace_back(connect_as(uid, ipc_path(c.mode)));
            serve();
        }
        // The daemon takes the whole burst and the next in one turn of its loop.
        for (const uid_t uid : c.gone) {
            const UniqueFd gone{connect_as(uid, ipc_path(c.mode))};
            ASSERT_TRUE(gone);
            if (c.mode == IPC_MODE_PRIVILEGED) {
                const std::string request =
                    "SCRIPT_SET\n#!/bin/sh^\n" + std::string{c.name} + "\n\n";
                ASSERT_EQ(::send(gone.get(), request.data(), request.size(), 0),
                          static_cast<ssize_t>(request.size()));
            }
        }
        const UniqueFd next{connect_as(c.next, ipc_path(c.mode))};
        ASSERT_TRUE(next);
        serve();
        send_all(next.get(), "CONFIG\n\n");
        EXPECT_EQ(read_available(next.get()),
                  reply_to("CONFIG\n\n", c.mode == IPC_MODE_PRIVILEGED));
        EXPECT_EQ(client_count(), c.live.size() + 1);
        if (c.mode == IPC_MODE_PRIVILEGED) {
            std::string stored;
            EXPECT_TRUE(valmon::fs::read_file(valmon::paths::hook_script(), stored, 1024));
            EXPECT_EQ(stored, "#!/bin/sh\n" + std::string{c.name});
        }
    }
}

// Twelve idle connections of one user would fill every slot of the user socket: that user gets
// four, closed at once beyond them, and another user still gets its own.
TEST_F(ClientTable, OneUserHoldsAtMostFourSlotsOfTheUserSocket) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "peers of other users need root";
    }
    std::vector<UniqueFd> hoard;
    for (int i = 0; i < 12; ++i) {
        hoard.emplace_back(connect_as(kNobody, ipc_path(IPC_MODE_USER)));
        ASSERT_TRUE(hoard.back());
        serve();  // the listen queue holds only ten
    }
    EXPECT_EQ(client_count(), 4u);
    int closed = 0;
    for (const auto& peer : hoard) {
        closed += closed_by_daemon(peer.get()) ? 1 : 0;
    }
    EXPECT_EQ(closed, 8);

    std::vector<UniqueFd> own;
    for (int i = 0; i < 4; ++i) {
        own.push_back(connected(IPC_MODE_USER));
        send_all(own.back().get(), "CONFIG\n\n");
        EXPECT_EQ(read_available(own.back().get()), reply_to("CONFIG\n\n"));
    }
    const UniqueFd fifth = connected(IPC_MODE_USER);
    EXPECT_TRUE(closed_by_daemon(fifth.get()));
    EXPECT_EQ(client_count(), 8u);
    // Root's own socket is not shared out by user.
    std::vector<UniqueFd> admins;
    for (int i = 0; i < 10; ++i) {
        admins.push_back(connected(IPC_MODE_PRIVILEGED));
    }
    EXPECT_EQ(client_count(), 18u);
    // A slot given back is that user's again.
    hoard.clear();
    serve();
    const UniqueFd back{connect_as(kNobody, ipc_path(IPC_MODE_USER))};
    serve();
    send_all(back.get(), "STATUS\n\n");
    EXPECT_FALSE(read_available(back.get()).empty());
}

TEST_F(ClientTable, EachWholeRequestIsAnsweredInTheOrderSent) {
    struct Case {
        const char* name;
        std::vector<std::string> sends;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"end split over two sends", {"STATUS\n", "\n"}, reply_to("STATUS\n\n")},
        {"two in one send",
         {"STATUS\n\nCONFIG\n\n"},
         reply_to("STATUS\n\n") + reply_to("CONFIG\n\n")},
        {"one and a half, then the rest",
         {"CONFIG\n\nSTAT", "US\n\n"},
         reply_to("CONFIG\n\n") + reply_to("STATUS\n\n")},
        {"refused on the user socket, next still answered",
         {"SCRIPT_GET\n\n", "STATUS\n\n"},
         reply_to("STATUS\n\n")},
    };
    for (const auto& c : cases) {
        const UniqueFd peer = connected(IPC_MODE_USER);
        std::string got;
        for (const auto& bytes : c.sends) {
            send_all(peer.get(), bytes);
            got += read_available(peer.get());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Root's socket takes a request as large as the largest script escaped at its worst, so that a
// script read through it can be stored back; the user socket keeps to the small limit. A request
// one byte longer closes the connection.
TEST_F(ClientTable, ARequestUpToItsSocketsLimitIsServedALongerOneClosesTheConnection) {
    const struct {
        int mode;
        std::size_t limit;
        const char* head;
    } sockets[] = {
        {IPC_MODE_PRIVILEGED, valmon::kMaxScriptRequestSize, "SCRIPT_GET\ncontent="},
        {IPC_MODE_USER, valmon::kMaxRequestSize, "STATUS\ncontent="},
    };
    for (const auto& socket : sockets) {
        SCOPED_TRACE(socket.head);
        for (const std::size_t size : {socket.limit, socket.limit + 1}) {
            const std::string request =
                socket.head + std::string(size - std::strlen(socket.head) - 2, 'a') + "\n\n";
            ASSERT_EQ(request.size(), size);
            const UniqueFd peer = connected(socket.mode);
            send_all(peer.get(), request);
            if (size == socket.limit) {
                EXPECT_EQ(read_available(peer.get()),
                          reply_to(request, socket.mode == IPC_MODE_PRIVILEGED));
                EXPECT_EQ(client_count(), 1u);
            } else {
                EXPECT_TRUE(closed_by_daemon(peer.get()));
                EXPECT_EQ(client_count(), 0u);
            }
        }
    }
}

TEST_F(ClientTable, APeerThatHalfClosesStillGetsItsReply) {
    const UniqueFd peer = connected(IPC_MODE_USER);
    send_all(peer.get(), "STATUS\n\nCONFIG\n\nSTAT");  // the unfinished rest is dropped
    ASSERT_EQ(::shutdown(peer.get(), SHUT_WR), 0);
    serve();
    EXPECT_EQ(read_available(peer.get()), reply_to("STATUS\n\n") + reply_to("CONFIG\n\n"));
    EXPECT_TRUE(closed_by_daemon(peer.get()));
    EXPECT_EQ(client_count(), 0u);
}

TEST_F(ClientTable, AReplyLargerThanTheSocketTakesArrivesWhole) {
    constexpr int kRequests = 3000;
    const UniqueFd peer = connected(IPC_MODE_USER);
    send_all(peer.get(), repeat("CONFIG\n\n", kRequests));
    const std::string expected = repeat(reply_to("CONFIG\n\n"), kRequests);
    ASSERT_GT(expected.size(), kClientPauseAbove);
    EXPECT_EQ(read_exactly(peer.get(), expected.size()), expected);

    // Drained: the half-closing peer is then let go.
    ASSERT_EQ(::shutdown(peer.get(), SHUT_WR), 0);
    serve();
    EXPECT_TRUE(closed_by_daemon(peer.get()));
}

TEST_F(ClientTable, AHalfClosedPeerThatReadsSlowlyGetsAllOfALongReply) {
    constexpr int kRequests = 3000;
    const UniqueFd peer = connected(IPC_MODE_USER);
    send_all(peer.get(), repeat("CONFIG\n\n", kRequests));
    ASSERT_EQ(::shutdown(peer.get(), SHUT_WR), 0);
    serve();  // must return although the peer reads nothing for now
    const std::string expected = repeat(reply_to("CONFIG\n\n"), kRequests);
    EXPECT_EQ(read_exactly(peer.get(), expected.size()), expected);
    EXPECT_TRUE(closed_by_daemon(peer.get()));
    EXPECT_EQ(client_count(), 0u);
}

TEST_F(ClientTable, AClientThatNeverReadsIsPausedThenDroppedWhileOthersAreServed) {
    const UniqueFd idle = connected(IPC_MODE_USER);
    const UniqueFd busy = connected(IPC_MODE_USER);
    send_all(idle.get(), repeat("CONFIG\n\n", 3000));
    ASSERT_EQ(unread_by_daemon(idle.get()), 0);

    // Paused: what it sends now stays with the kernel.
    send_all(idle.get(), "CONFIG\n\n");
    EXPECT_GT(unread_by_daemon(idle.get()), 0);
    send_all(busy.get(), "STATUS\n\n");
    EXPECT_EQ(read_available(busy.get()), reply_to("STATUS\n\n"));

    // Pushes pile up for it until it is dropped; the other client reads and keeps up.
    const std::string push = push_text(NOTICE_CONFIG);
    int pushes = 0;
    std::string received;
    while (client_count() == 2 && pushes < 100000) {
        for (int i = 0; i < 100; ++i, ++pushes) {
            client_process_reply_all(true);
            client_process_notice_item(NOTICE_CONFIG);
        }
        serve();
        received += read_available(busy.get());
    }
    EXPECT_EQ(client_count(), 1u);
    EXPECT_GT(static_cast<std::size_t>(pushes) * push.size(), kClientDropAbove / 2);
    EXPECT_EQ(received, repeat(push, pushes));
    EXPECT_TRUE(closed_by_daemon(idle.get()));

    send_all(busy.get(), "STATUS\n\n");
    EXPECT_EQ(read_available(busy.get()), reply_to("STATUS\n\n"));
}

TEST_F(ClientTable, PushesReachUserClientsAndOnlyPrivilegedOnesWithAReplyQueued) {
    const UniqueFd user_a = connected(IPC_MODE_USER);
    const UniqueFd user_b = connected(IPC_MODE_USER);
    const UniqueFd idle_root = connected(IPC_MODE_PRIVILEGED);
    const UniqueFd asking_root = connected(IPC_MODE_PRIVILEGED);

    ASSERT_EQ(::send(asking_root.get(), "STATUS\n\n", 8, 0), 8);
    // Read, reply queued.
    ASSERT_EQ(loop_.run_loop().run_once(std::chrono::nanoseconds::zero()), 1);
    client_process_reply_all(true);
    ASSERT_TRUE(client_process_notice_item(NOTICE_CONFIG));
    serve();

    const std::string push = push_text(NOTICE_CONFIG);
    EXPECT_EQ(read_available(user_a.get()), push);
    EXPECT_EQ(read_available(user_b.get()), push);
    EXPECT_EQ(read_available(idle_root.get()), "");
    EXPECT_EQ(read_available(asking_root.get()), reply_to("STATUS\n\n", true) + push);

    // Its reply sent, the privileged client is no longer due.
    client_process_reply_all(true);
    ASSERT_TRUE(client_process_notice_item(NOTICE_CONFIG));
    serve();
    EXPECT_EQ(read_available(user_a.get()), push);
    EXPECT_EQ(read_available(asking_root.get()), "");
}

// A script that ends with a line break is sent as "^\n" and the empty line; one that ends with
// "^" as "^" and the empty line. Until the byte after "^\n\n" comes, or the peer is done, the
// two cannot be told apart, and the script stored must not depend on how the bytes were read.
TEST_F(ClientTable, AScriptSetIsStoredAlikeWhereverItsEndIsSplit) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(root_.file("/etc"));
    const std::string ok = "SCRIPT_SET\nerror_id=1\n\n";
    struct Case {
        const char* name;
        std::vector<std::string> sends;  // the loop runs a while between two
        bool half_close;
        std::string script;
        std::string replies;
    };
    const std::vector<Case> cases{
        {"last newline a moment later", {"SCRIPT_SET\necho^\n\n", "\n"}, false, "echo\n", ok},
        {"last newline a moment later, then a request",
         {"SCRIPT_SET\nfalse^\n\n", "\nCONFIG\n\n"},
         false,
         "false\n",
         ok + reply_to("CONFIG\n\n")},
        {"a script that ends with a caret", {"SCRIPT_SET\necho ^\n\n"}, false, "echo ^", ok},
        {"a caret, then a request",
         {"SCRIPT_SET\nls ^\n\n", "STATUS\n\n"},
         false,
         "ls ^",
         ok + reply_to("STATUS\n\n")},
        {"a caret, then the peer is done", {"SCRIPT_SET\ntrue ^\n\n"}, true, "true ^", ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueFd peer = connected(IPC_MODE_PRIVILEGED);
        std::string got;
        for (const auto& bytes : c.sends) {
            send_all(peer.get(), bytes);
            loop_.advance(300ms);
            got += read_available(peer.get());
        }
        if (c.half_close) {
            ASSERT_EQ(::shutdown(peer.get(), SHUT_WR), 0);
            serve();
        } else {
            loop_.advance(5s);
        }
        got += read_available(peer.get());
        EXPECT_EQ(got, c.replies);
        std::string stored;
        EXPECT_TRUE(valmon::fs::read_file(valmon::paths::hook_script(), stored, 1024));
        EXPECT_EQ(stored, c.script);
    }
}

}  // namespace
}  // namespace valmond::testing
