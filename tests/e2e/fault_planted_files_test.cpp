#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/support/acl.h"

// Files that someone other than the daemon put in its way, or whose modes someone chose: the
// daemon, running as root, must not write through them or loosen them.
namespace valmon::e2e {
namespace {

constexpr const char* kRunDirRefused = "\tThe run directory is not root's alone: the daemon stops.";
constexpr const char* kConfigDirRefused =
    "\tThe configuration directory is not root's alone: nothing is written to it.";

using test_support::acl_tag;

// Root's 0755 in the mode bits, and an ACL entry that lets user or group 65534 write: the mode
// then shows 0775 with root's group.
std::vector<test_support::acl_entry> acl_granting(acl_tag named) {
    return {{acl_tag::owner, 7},
            {acl_tag::owner_group, 5},
            {acl_tag::other, 5},
            {acl_tag::mask, 7},
            {named, 7, 65534}};
}

class FaultPlantedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may use the privileged socket";
        }
    }

    static std::string octal(mode_t mode) {
        std::ostringstream text;
        text << std::oct << mode;
        return text.str();
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // The daemon, started now, stops by itself with status 255.
    static void expect_start_refused() {
        const auto started = runloop::spawn_process({VALMOND_PATH});
        ASSERT_TRUE(started.has_value());
        const auto ended = wait_exit(*started);
        ASSERT_TRUE(ended.has_value()) << "it started";
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 255);
    }

    TempRoot root_;
    Valmond daemon_{VALMOND_PATH};
};

TEST_F(FaultPlantedFiles, TheLogIsNotWrittenThroughALinkAtItsPath) {
    const std::string victim = root_.file("/victim");
    std::ofstream(victim) << "precious\n";
    std::filesystem::create_symlink(victim, paths::log_file());

    ASSERT_TRUE(daemon_.start());
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    EXPECT_EQ(file_text(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(paths::log_file()));
}

// Whatever is at the log's path that is not a regular file is not the log: a FIFO without a
// reader would hold the start forever. The daemon says so once and serves without its log.
TEST_F(FaultPlantedFiles, ALogPathThatIsNoRegularFileNeitherBlocksNorStopsTheDaemon) {
    const std::string errors = root_.file("/errors");
    ASSERT_EQ(::mkfifo(paths::log_file().c_str(), 0600), 0);
    const runloop::UniqueFd error_file{
        ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    ASSERT_TRUE(error_file);

    ASSERT_TRUE(daemon_.start({.stderr_fd = error_file.get()}));
    EXPECT_TRUE(starts_with(status(), "STATUS\n"));
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    struct stat st {};
    ASSERT_EQ(::lstat(paths::log_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(file_text(errors),
              "valmond: " + paths::log_file() +
                  " is not a regular file: the daemon goes on without its log\n");
}

// A script kept from other eyes stays so; a new one is readable and runnable by all.
TEST_F(FaultPlantedFiles, AReplacedScriptKeepsItsModeNeverWider) {
    const struct {
        std::optional<mode_t> before;
        mode_t after;
    } cases[] = {{0700, 0700}, {0750, 0750}, {0777, 0755}, {std::nullopt, 0755}};
    ASSERT_TRUE(daemon_.start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? octal(*c.before) : "no script");
        std::filesystem::remove(paths::hook_script());
        if (c.before) {
            std::filesystem::create_directories(paths::config_dir());
            std::ofstream(paths::hook_script()) << "#!/bin/sh\nexport TOKEN=secret\n";
            ASSERT_EQ(::chmod(paths::hook_script().c_str(), *c.before), 0);
        }
        EXPECT_EQ(exchange(paths::privileged_socket(), script_set_request("#!/bin/sh\ntrue\n"),
                           "SCRIPT_SET\n"),
                  "SCRIPT_SET\nerror_id=1\n\n");
        EXPECT_EQ(octal(mode_of(paths::hook_script())), octal(c.after));
    }
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

// A run directory that another user owns or may write in, by its mode or an ACL entry, could
// hold anyone's socket under the daemon's name: the daemon does not start in it.
TEST_F(FaultPlantedFiles, ARunDirectoryNotRootsAloneStopsTheStart) {
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<test_support::acl_entry> acl;  // none when empty
    } cases[] = {{65534, 0, 0755, {}},
                 {0, 0, 0777, {}},
                 {0, 0, 0757, {}},
                 {0, 65534, 0775, {}},
                 {0, 0, 0755, acl_granting(acl_tag::user)},
                 {0, 0, 0755, acl_granting(acl_tag::group)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) + " " + octal(c.mode) +
                     (c.acl.empty() ? "" : " with an ACL"));
        std::filesystem::remove_all(paths::run_dir());
        ASSERT_EQ(::mkdir(paths::run_dir().c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(paths::run_dir().c_str(), c.mode), 0);
        ASSERT_EQ(::chown(paths::run_dir().c_str(), c.owner, c.group), 0);
        if (!c.acl.empty()) {
            ASSERT_TRUE(test_support::set_access_acl(paths::run_dir(), c.acl));
        }

        expect_start_refused();
        EXPECT_TRUE(std::filesystem::is_empty(paths::run_dir()));
    }
    EXPECT_EQ(times_logged(paths::log_file(), kRunDirRefused), std::size(cases));

    // A directory made by root as the daemon makes it is taken, and so is one that root's own
    // group may write in.
    std::filesystem::remove_all(paths::run_dir());
    ASSERT_EQ(::mkdir(paths::run_dir().c_str(), 0775), 0);
    ASSERT_EQ(::chmod(paths::run_dir().c_str(), 0775), 0);
    ASSERT_TRUE(daemon_.start());
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

// A directory in the way of a socket's temporary name keeps the daemon from listening: it stops
// with nothing left listening or bound, and ends cleanly (the sanitizer build checks the exit).
TEST_F(FaultPlantedFiles, ASocketThatCannotBeMadeEndsTheStartCleanly) {
    for (const char* planted : {"/.new0", "/.new1"}) {
        SCOPED_TRACE(planted);
        std::filesystem::remove_all(paths::run_dir());
        ASSERT_EQ(::mkdir(paths::run_dir().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((paths::run_dir() + planted).c_str(), 0755), 0);
        std::filesystem::remove(paths::log_file());

        expect_start_refused();
        EXPECT_FALSE(std::filesystem::exists(paths::user_socket()));
        EXPECT_FALSE(std::filesystem::exists(paths::privileged_socket()));
        EXPECT_EQ(times_logged(paths::log_file(), "\tDaemon stops its service."), 1u);
    }
}

// Nothing is written into a configuration directory that others may change, by its mode or an
// ACL entry.
TEST_F(FaultPlantedFiles, AConfigurationDirectoryNotRootsAloneIsNotWrittenTo) {
    const struct {
        mode_t mode;
        std::vector<test_support::acl_entry> acl;  // none when empty
    } cases[] = {{0777, {}}, {0755, acl_granting(acl_tag::user)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(octal(c.mode) + (c.acl.empty() ? "" : " with an ACL"));
        std::filesystem::remove_all(paths::config_dir());
        std::filesystem::remove(paths::log_file());
        ASSERT_EQ(::mkdir(paths::config_dir().c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(paths::config_dir().c_str(), c.mode), 0);
        if (!c.acl.empty()) {
            ASSERT_TRUE(test_support::set_access_acl(paths::config_dir(), c.acl));
        }
        ASSERT_TRUE(daemon_.start());
        EXPECT_EQ(times_logged(paths::log_file(), kConfigDirRefused), 1u);
        EXPECT_EQ(exchange(paths::privileged_socket(), script_set_request("#!/bin/sh\ntrue\n"),
                           "SCRIPT_SET\n"),
                  "SCRIPT_SET\nerror_id=0\n\n");
        EXPECT_TRUE(starts_with(
            exchange(paths::privileged_socket(), "SETUP\noff_delay_in_shutdown=9\n\n", "SETUP\n"),
            "SETUP\n"));
        EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        EXPECT_TRUE(std::filesystem::is_empty(paths::config_dir()));
    }
}

}  // namespace
}  // namespace valmon::e2e
