// The installer program on packages made here, installing below a temporary root.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/another_user.h"
#include "tests/support/files.h"
#include "tests/support/scoped_root.h"
#include "tests/support/temp_dir.h"
#include "tools/installer/tests/package_fixture.h"

namespace valmon::installer {
namespace {

namespace fs = std::filesystem;
using test_support::read_lines;
using namespace package_fixture;

// Records each script's arguments and whether the payload was in place when it ran.
const std::vector<entry> kGoodPackage{
    {"payload/", AE_IFDIR, 0755, ""},
    {"payload/usr/", AE_IFDIR, 0755, ""},
    {"payload/usr/sbin/", AE_IFDIR, 0755, ""},
    {"payload/usr/sbin/prog", AE_IFREG, 0755, "program"},
    {"payload/usr/share/", AE_IFDIR, 0755, ""},
    {"payload/usr/share/prog.conf", AE_IFREG, 0644, "conf"},
    {"payload/usr/share/prog", AE_IFLNK, 0777, "../sbin/prog"},
    {"scripts/", AE_IFDIR, 0755, ""},
    script("preinstall",
           "test -e \"$VALMON_ROOT/usr/sbin/prog\" && p=y || p=n\n"
           "echo \"pre $p $1 $2\" >>\"$VALMON_ROOT/log\""),
    script("postinstall",
           "test -e \"$VALMON_ROOT/usr/sbin/prog\" && p=y || p=n\n"
           "echo \"post $p $1 $2\" >>\"$VALMON_ROOT/log\""),
};

// Each test gets a new scratch directory for the package and stderr, and a root below which the
// installer writes. Keeping the package in scratch_ means checks on the root see only what the
// installer did.
class InstallerTest : public ::testing::Test {
protected:
    // Runs the installer; its exit status, its standard error's lines in `errors`.
    // `prefix` runs it another way (env, setpriv).
    int install(const std::vector<std::string>& args, std::vector<std::string> prefix = {}) {
        // Truncated on each run, so `errors` holds only the lines of this run.
        const std::string err_file = scratch_.file("/stderr");
        const runloop::UniqueFd err{
            ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        // The prefix comes first, so that the installer runs under it: prefix, then
        // INSTALLER_PATH, then `args`.
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back(INSTALLER_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        const auto status = runloop::run_process(argv, {.stderr_fd = err.get()});
        errors = read_lines(err_file);
        // -1 when the process could not be run or did not exit normally, for example when a signal
        // killed it, so it never equals a real exit status.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    int install_package(const std::vector<entry>& entries, const std::string& target = "/") {
        // Each call overwrites the one package path in scratch_.
        write_package(package(), entries);
        return install({"-pkg", package(), "-target", target});
    }
    std::string package() const { return scratch_.file("/test.pkg"); }

    test_support::TempDir scratch_{"installer-pkg"};
    test_support::ScopedRoot root_{"installer-root"};
    // Replaced by every call of install.
    std::vector<std::string> errors;
};

TEST_F(InstallerTest, RunsTheScriptsAroundTheCopiedPayload) {
    ASSERT_EQ(install_package(kGoodPackage), 0) << (errors.empty() ? "" : errors.back());
    EXPECT_TRUE(errors.empty());
    // The scripts get the package path as $1 and the target as $2. preinstall sees no program (n)
    // because the payload is not copied yet; postinstall sees it (y). The test relies on
    // VALMON_ROOT naming root_.
    EXPECT_EQ(
        read_lines(root_.file("/log")),
        (std::vector<std::string>{"pre n " + package() + " /", "post y " + package() + " /"}));
    struct stat st {};
    ASSERT_EQ(::stat(root_.file("/usr/sbin/prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Reading through the link resolves "../sbin/prog" from usr/share, so this checks that the
    // link reaches the program's content. The next line checks the link's text itself.
    EXPECT_EQ(read_lines(root_.file("/usr/share/prog")), std::vector<std::string>{"program"});
    EXPECT_EQ(fs::read_symlink(root_.file("/usr/share/prog")), "../sbin/prog");
    ASSERT_EQ(::stat(root_.file("/usr/share/prog.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Installed again over itself: an upgrade.
    ASSERT_EQ(install_package(kGoodPackage), 0);
    // The upgrade appends one pre and one post line to the two from the first run, giving 4.
    EXPECT_EQ(read_lines(root_.file("/log")).size(), 4u);
}

// Each refused before anything is run or written: one line on standard error, and the root
// holds nothing but the installer's idle state.
TEST_F(InstallerTest, RefusesUnsafePackagesAndTargets) {
    // This script would create "ran" in the root if it ever ran, and untouched would then fail.
    const entry pre = script("preinstall", "touch \"$VALMON_ROOT/ran\"");
    struct refusal {
        const char* what;
        std::vector<entry> entries;
        mode_t package_mode;
        uid_t owner;
        std::string target;
    };
    // The first four cases use the good package and change only its mode, owner or target, so the
    // refusal comes from that alone. The empty entry list marks the case that writes plain text
    // instead of an archive.
    const std::vector<refusal> cases{
        {"group-writable package", kGoodPackage, 0664, 0, "/"},
        {"others-writable package", kGoodPackage, 0646, 0, "/"},
        {"package of another user", kGoodPackage, 0644, 65534, "/"},
        {"target other than /", kGoodPackage, 0644, 0, "/tmp"},
        {"absolute name", {pre, {"/etc/evil", AE_IFREG, 0644, "x"}}, 0644, 0, "/"},
        {"name climbing out", {pre, {"payload/../../evil", AE_IFREG, 0644, "x"}}, 0644, 0, "/"},
        {"entry beside the payload", {pre, {"evil", AE_IFREG, 0644, "x"}}, 0644, 0, "/"},
        {"absolute link", {pre, {"payload/evil", AE_IFLNK, 0777, "/etc"}}, 0644, 0, "/"},
        {"link climbing out", {pre, {"payload/usr/evil", AE_IFLNK, 0777, "../../x"}}, 0644, 0, "/"},
        {"device node", {pre, {"payload/evil", AE_IFCHR, 0644, ""}}, 0644, 0, "/"},
        {"not a package", {}, 0644, 0, "/"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entries.empty()) {
            test_support::write_file(package(), "not an archive");
        } else {
            write_package(package(), c.entries);
        }
        // Every case sets its own owner (with group 0) and mode, whatever an earlier case left.
        ASSERT_EQ(::chown(package().c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(package().c_str(), c.package_mode), 0);
        // A refusal means a nonzero status, exactly one stderr line with the "installer: " prefix,
        // and a root that is either empty or holds only the idle state.
        EXPECT_NE(install({"-pkg", package(), "-target", c.target}), 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().starts_with("installer: ")) << errors.front();
        EXPECT_TRUE(untouched(root_.path()));
    }
}

// A FIFO with no writer would hold an open() for reading for good, and the stop signals restart
// it: the installer must refuse without opening it, and end by itself.
TEST_F(InstallerTest, RefusesAPackageThatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = scratch_.file("/fifo.pkg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string directory = scratch_.file("/dir.pkg");
    fs::create_directory(directory);
    const std::string err_file = scratch_.file("/stderr");
    // The three package paths are a FIFO, a directory and the character device /dev/zero.
    for (const std::string& package : {fifo, directory, std::string{"/dev/zero"}}) {
        SCOPED_TRACE(package);
        const runloop::UniqueFd err{
            ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        // Spawned instead of run, so the test can poll the installer and kill it instead of
        // blocking on it.
        const std::optional<pid_t> pid = runloop::spawn_process(
            {INSTALLER_PATH, "-pkg", package, "-target", "/"}, {.stderr_fd = err.get()});
        ASSERT_TRUE(pid);
        int status = 0;
        // Polls every 10 ms for at most 20 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (::waitpid(*pid, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        // When the loop has already reaped the child, this call returns -1, not 0, and `status`
        // keeps the value from the reaping call. Only a child that is still running gives 0.
        if (::waitpid(*pid, &status, WNOHANG) == 0) {
            // A writer lets a worker stuck in open() go on, so that none outlives the test.
            const runloop::UniqueFd release{::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
            ::kill(*pid, SIGKILL);
            // Reaped after the kill, so no process or zombie outlives the test.
            runloop::wait_process(*pid);
            FAIL() << "the installer still waits on the package";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_lines(err_file),
                  std::vector<std::string>{"installer: the package " + package +
                                           " is not a regular file"});
        EXPECT_TRUE(untouched(root_.path()));
    }
}

TEST_F(InstallerTest, RefusesAMalformedCommandLine) {
    // The package is valid, so each refusal comes from the arguments alone: none, no -target,
    // -target without a value, -pkg twice, an extra option.
    write_package(package(), kGoodPackage);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"-pkg", package()},
             {"-pkg", package(), "-target"},
             {"-pkg", package(), "-pkg", package(), "-target", "/"},
             {"-pkg", package(), "-target", "/", "-verbose", "x"}}) {
        EXPECT_NE(install(args), 0);
        EXPECT_EQ(errors.size(), 1u);
    }
    // Stricter than untouched: the refusal happens before even the state directory is made.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

// Run as root for another user, the password installs the application's own packages only.
TEST_F(InstallerTest, RunForAnotherUserItTakesOnlyPackagesFromTheResources) {
    // Switching to another user needs root; otherwise the test is skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs the installer as root for another user";
    }
    // The resources directory below the scoped root, which the pkexec cases name as the only
    // allowed place.
    const std::string resources = root_.file("/usr/lib/orvane");
    fs::create_directories(resources);
    const std::string in_resources = resources + "/install-valmond.pkg";
    write_package(in_resources, kGoodPackage);
    write_package(package(), kGoodPackage);
    const struct {
        const char* what;
        std::vector<std::string> prefix;
        std::string package;
        std::string allowed;  // the only directory, when refused
    } refusals[] = {
        {"pkexec, package elsewhere", test_support::kForPkexecUser, package(), resources},
        {"pkexec, name climbing back in", test_support::kForPkexecUser,
         resources + "/../orvane/install-valmond.pkg", resources},
        {"pkexec, relative name", test_support::kForPkexecUser, "install-valmond.pkg", resources},
        // Its environment is the other user's: VALMON_ROOT counts for nothing.
        {"real user, package in the root's resources", test_support::kForRealUser, in_resources,
         "/usr/lib/orvane"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(install({"-pkg", c.package, "-target", "/"}, c.prefix), 1);
        EXPECT_EQ(errors, std::vector<std::string>{
                              "installer: run as root for another user, the installer takes only "
                              "packages from " +
                              c.allowed});
        // No log means that no script of the refused package ran.
        EXPECT_FALSE(fs::exists(root_.file("/log")));
    }
    // Under the same prefix, the package inside the resources is accepted and its payload
    // installed.
    ASSERT_EQ(install({"-pkg", in_resources, "-target", "/"}, test_support::kForPkexecUser), 0)
        << (errors.empty() ? "" : errors.back());
    EXPECT_TRUE(fs::exists(root_.file("/usr/sbin/prog")));
}

TEST_F(InstallerTest, AFailingScriptFailsTheInstallation) {
    // kGoodPackage ends with preinstall and then postinstall, so back() is postinstall and size()
    // - 2 is preinstall.
    std::vector<entry> entries = kGoodPackage;
    entries.back() = script("postinstall", "echo 'cannot start' >&2\nexit 3");
    EXPECT_EQ(install_package(entries), 2);
    // Only the last line is checked: the script's own "cannot start" reaches the same stderr
    // first.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(),
              "installer: the postinstall script failed with status 3, also when run again: the "
              "new system is in place, but its service is not running");

    entries = kGoodPackage;
    entries[entries.size() - 2] = script("preinstall", "exit 1");
    // Here the failing script writes nothing to stderr, so the installer's message is the only
    // line.
    EXPECT_EQ(install_package(entries), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.back(),
              "installer: the preinstall script failed with status 1: the old system is in place "
              "and its service was started again");
}

}  // namespace
}  // namespace valmon::installer
