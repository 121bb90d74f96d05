#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/e2e/piped_child.h"

// Reload after reload while clients poll: every client goes on being answered and hears of
// every reload, and the daemon still ends cleanly.
namespace valmon::e2e {
namespace {

constexpr int kReloads = 100;
// One user may hold four connections of the user socket: the pollers leave one for the check
// that a new client is still taken after the reloads.
constexpr std::size_t kPollers = 3;

std::size_t reloads_logged() {
    return times_logged(paths::log_file(), "\tReceived SIGHUP signal to reload config-file");
}

// The process's descriptors on the daemon's own sockets: its listeners and the connections they
// accepted. Other descriptors come and go with the device layer's timers.
std::size_t socket_descriptors(pid_t pid) {
    std::set<std::string> ours;
    std::ifstream table{"/proc/net/unix"};
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields{line};
        std::string slot, refs, protocol, flags, type, state, inode, path;
        if (fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path &&
            path.starts_with(paths::run_dir())) {
            ours.insert("socket:[" + inode + "]");
        }
    }
    std::size_t count = 0;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        count += ours.contains(std::filesystem::read_symlink(fd.path(), ec).string()) ? 1 : 0;
    }
    return count;
}

// A valpipe client on the user socket that polls STATUS and counts the pushes it is sent.
struct Poller {
    PipedChild relay;
    int config_pushes{0};

    bool start() { return relay.start({VALPIPE_PATH, paths::user_socket()}); }
    bool ask() { return relay.write("STATUS\n\n"); }
    // The STATUS reply, counting the CONFIG_PUSHes that come before it.
    bool answered() {
        for (;;) {
            const auto message = relay.next_message();
            if (!message) {
                return false;
            }
            if (message->starts_with("CONFIG_PUSH\n")) {
                ++config_pushes;
            } else if (message->starts_with("STATUS\n")) {
                return true;
            }
        }
    }
};

TEST(FaultSighup, AHundredReloadsWhileClientsPoll) {
    ::signal(SIGPIPE, SIG_IGN);
    TempRoot root;
    Valmond daemon{VALMOND_PATH};
    ASSERT_TRUE(daemon.start());

    std::array<Poller, kPollers> pollers;
    for (Poller& poller : pollers) {
        ASSERT_TRUE(poller.start());
        ASSERT_TRUE(poller.ask());
        ASSERT_TRUE(poller.answered());
    }
    const std::size_t descriptors = socket_descriptors(daemon.pid());
    ASSERT_EQ(descriptors, 2 + kPollers);  // the two listeners and a connection for each

    for (int reload = 1; reload <= kReloads; ++reload) {
        SCOPED_TRACE("reload " + std::to_string(reload));
        ::kill(daemon.pid(), SIGHUP);
        // The requests race the reload: asked before it, during or after it.
        for (Poller& poller : pollers) {
            ASSERT_TRUE(poller.ask());
        }
        for (Poller& poller : pollers) {
            ASSERT_TRUE(poller.answered());
        }
        // One reload at a time, so that none is merged into the next.
        ASSERT_TRUE(
            wait_until([&] { return reloads_logged() == static_cast<std::size_t>(reload); }));
    }

    for (Poller& poller : pollers) {
        ASSERT_TRUE(poller.ask());
        ASSERT_TRUE(poller.answered());
        EXPECT_EQ(poller.config_pushes, kReloads);
    }
    // The listeners were made anew each time, without leaving one behind.
    EXPECT_EQ(socket_descriptors(daemon.pid()), descriptors);
    EXPECT_TRUE(starts_with(exchange(paths::user_socket(), "STATUS\n\n", "STATUS\n"), "STATUS\n"));
    if (::getuid() == 0) {
        EXPECT_TRUE(starts_with(exchange(paths::privileged_socket(), "CONFIG\n\n", "CONFIG\n"),
                                "CONFIG\n"));
    }

    EXPECT_TRUE(exited_cleanly(daemon.stop(SIGTERM)));
    for (Poller& poller : pollers) {
        EXPECT_EQ(poller.relay.exit_status(), 0);  // the socket closed under it
    }
}

// A client may connect at any moment of a reload: a listener is always there to take it.
TEST(FaultSighup, EveryConnectionDuringReloadsFindsAListener) {
    constexpr int kConnectReloads = 30;
    TempRoot root;
    Valmond daemon{VALMOND_PATH};
    ASSERT_TRUE(daemon.start());

    std::atomic<bool> reloading{true};
    std::atomic<int> connected{0};
    std::atomic<int> refused{0};
    std::thread connector{[&] {
        while (reloading) {
            SocketClient client;
            (client.connect(paths::user_socket()) ? connected : refused)++;
        }
    }};
    for (int reload = 1; reload <= kConnectReloads; ++reload) {
        ::kill(daemon.pid(), SIGHUP);
        ASSERT_TRUE(
            wait_until([&] { return reloads_logged() == static_cast<std::size_t>(reload); }));
    }
    reloading = false;
    connector.join();
    RecordProperty("connections", connected.load());
    EXPECT_EQ(refused, 0) << "of " << connected + refused;
    EXPECT_TRUE(starts_with(status(), "STATUS\n"));
    EXPECT_TRUE(exited_cleanly(daemon.stop(SIGTERM)));
}

// An administrator edits the file, then reloads; a user's mute in between must not undo the edit.
TEST(FaultSighup, AMuteLeavesAnEditNotYetReloadedAsItIs) {
    TempRoot root;
    Valmond daemon{VALMOND_PATH};
    ASSERT_TRUE(daemon.start());
    const std::string edited = "# the administrator's\nups-delay-off = 420\n";
    std::filesystem::create_directories(paths::config_dir());
    std::ofstream(paths::config_file()) << edited;

    EXPECT_TRUE(
        starts_with(exchange(paths::user_socket(), "SETUP\nalarm=mute\n\n", "SETUP\n"), "SETUP\n"));
    EXPECT_EQ(file_text(paths::config_file()), edited);

    ::kill(daemon.pid(), SIGHUP);
    ASSERT_TRUE(wait_until([] { return reloads_logged() == 1; }));
    EXPECT_TRUE(has_line(exchange(paths::user_socket(), "CONFIG\n\n", "CONFIG\n"),
                         "off_delay_in_shutdown=7"));
    EXPECT_TRUE(exited_cleanly(daemon.stop(SIGTERM)));
}

}  // namespace
}  // namespace valmon::e2e
