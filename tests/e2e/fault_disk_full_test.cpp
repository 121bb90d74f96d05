#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// The configuration directory runs out of space while the daemon stores into it: each store
// fails, the files keep what they held, and the daemon goes on serving.
namespace valmon::e2e {
namespace {

// A small tmpfs over a directory, in a mount namespace of this test process and its children,
// so nothing of it is seen outside and a crash leaves nothing mounted.
class SmallDisk {
public:
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }

    // Empty when mounted; otherwise why not.
    std::string mount(const std::string& dir) {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string{"no mount namespace: "} + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string{"mounts cannot be made private: "} + std::strerror(errno);
        }
        if (::mount("valmon-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0755") != 0) {
            return std::string{"no tmpfs: "} + std::strerror(errno);
        }
        dir_ = dir;
        mounted_ = true;
        return {};
    }

    // Takes every free block; true once a write has failed for lack of space.
    bool fill() {
        filler_ = dir_ + "/filler";
        const runloop::UniqueFd fd{
            ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        const std::vector<char> block(4096, 'x');
        for (;;) {
            if (::write(fd.get(), block.data(), block.size()) < 0) {
                return errno == ENOSPC;
            }
        }
    }
    void free_space() { ::unlink(filler_.c_str()); }

private:
    std::string dir_;
    std::string filler_;
    bool mounted_{false};
};

// Long enough at the largest rating for a stop to store some energy.
constexpr std::chrono::milliseconds kDrawing{200};

class FaultDiskFull : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may mount and use the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::mkdir(paths::config_dir().c_str(), 0755), 0);
        if (const std::string refused = disk_.mount(paths::config_dir()); !refused.empty()) {
            GTEST_SKIP() << refused;
        }
        const std::string sim = root_.file("/sim");
        ASSERT_EQ(::mkdir(sim.c_str(), 0700), 0);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, PROFILE_PATH, sim));
        ASSERT_TRUE(ups_.draw(kMaxRatingWatts, 100));
        ::setenv("VALMON_HID_SIM", sim.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VALMON_HID_SIM"); }

    std::optional<std::string> admin(const std::string& request, const std::string& head) {
        return exchange(paths::privileged_socket(), request, head);
    }
    // The daemon's log says which store failed.
    static bool logged(const std::string& message) {
        return times_logged(paths::log_file(), message) > 0;
    }
    // A failed write must take its temporary file away, or it would hold space for good.
    std::vector<std::string> config_dir_files() const {
        auto names = files_named(paths::config_dir(), "");
        std::sort(names.begin(), names.end());
        return names;
    }

    TempRoot root_;
    SmallDisk disk_;  // after the root: unmounted before the root is removed
    Upssim ups_;
    Valmond daemon_{VALMOND_PATH};
};

TEST_F(FaultDiskFull, FailedStoresKeepTheOldFilesAndTheDaemonServes) {
    const std::string old_script = "#!/bin/sh\nlogger old hook\n";
    const int year = current_year();

    // Old files with something in them: a script, settings, and an hour stored by a stop.
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));
    ASSERT_EQ(admin(script_set_request(old_script), "SCRIPT_SET\n"), "SCRIPT_SET\nerror_id=1\n\n");
    ASSERT_TRUE(admin("SETUP\noff_delay_in_shutdown=4\n\n", "SETUP\n").has_value());
    std::this_thread::sleep_for(kDrawing);
    ASSERT_TRUE(exited_cleanly(daemon_.stop()));
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));

    const auto old_config = file_text(paths::config_file());
    const auto old_history = file_text(paths::watt_history_file(year));
    ASSERT_TRUE(old_config && old_history);
    ASSERT_GT(stored_watt_hours().value_or(0), 0);

    ASSERT_TRUE(disk_.fill());
    const auto files_full = config_dir_files();

    // The script is refused and stays as it was.
    EXPECT_EQ(admin(script_set_request("#!/bin/sh\nlogger new hook\n"), "SCRIPT_SET\n"),
              "SCRIPT_SET\nerror_id=0\n\n");
    EXPECT_EQ(file_text(paths::hook_script()), old_script);
    EXPECT_EQ(script_of(admin("SCRIPT_GET\n\n", "SCRIPT_GET\n")), old_script);
    EXPECT_TRUE(logged("\tstore_script_content - valsys-shutdown.sh : false"));
    // A setting change cannot be stored either; the file keeps the old one.
    EXPECT_TRUE(admin("SETUP\noff_delay_in_shutdown=7\n\n", "SETUP\n").has_value());
    EXPECT_EQ(file_text(paths::config_file()), old_config);
    EXPECT_TRUE(logged("\tstore_daemon_settings - valmond.conf : false"));
    EXPECT_TRUE(has_line(status(), "state=0"));

    // A stop stores the running hour: the store fails, the history stays, the stop is clean.
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    EXPECT_TRUE(file_text(paths::watt_history_file(year)) == old_history) << "history changed";
    EXPECT_TRUE(logged("\tstore_watthour - watthistory" + std::to_string(year) + ".plist : false"));
    EXPECT_EQ(config_dir_files(), files_full);

    // Started again on the full disk, it reads the old files and serves them.
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));
    EXPECT_TRUE(has_line(admin("CONFIG\n\n", "CONFIG\n"), "off_delay_in_shutdown=4"));
    EXPECT_EQ(script_of(admin("SCRIPT_GET\n\n", "SCRIPT_GET\n")), old_script);
    EXPECT_EQ(line_value(admin("ENERGY\nmin_date\n\n", "ENERGY\n"), "min_date"), history_date());

    // With room again the same request is taken.
    disk_.free_space();
    EXPECT_EQ(admin(script_set_request("#!/bin/sh\nlogger new hook\n"), "SCRIPT_SET\n"),
              "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

// A store that failed is not lost while the daemon runs: the next one that succeeds writes it.
TEST_F(FaultDiskFull, AnHourThatCouldNotBeStoredGoesWithTheNextStore) {
    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));
    ASSERT_TRUE(exited_cleanly(daemon_.stop()));
    const auto first = stored_watt_hours();
    ASSERT_TRUE(first.has_value());

    ASSERT_TRUE(daemon_.start());
    ASSERT_TRUE(status_shows("state=0"));
    std::this_thread::sleep_for(kDrawing);
    const auto old_history = file_text(paths::watt_history_file(current_year()));
    ASSERT_TRUE(disk_.fill());
    // The UPS goes away: losing it stores the running hour, which fails on the full disk.
    ASSERT_TRUE(ups_.send("unplug\n"));
    ASSERT_TRUE(status_shows("state=3"));
    EXPECT_TRUE(file_text(paths::watt_history_file(current_year())) == old_history)
        << "history changed";

    // Nothing drawn from here on, so all that the next store adds is the lost one.
    disk_.free_space();
    ASSERT_TRUE(ups_.draw(kMaxRatingWatts, 0));
    ASSERT_TRUE(ups_.send("plug\n"));
    ASSERT_TRUE(status_shows("state=0"));
    ASSERT_TRUE(exited_cleanly(daemon_.stop()));
    EXPECT_GT(stored_watt_hours().value_or(0), *first);
}

}  // namespace
}  // namespace valmon::e2e
