// An installation cut short at each of its steps, by each way it can be: the system below the
// temporary root is afterwards the old one or the new one, whole, and nothing is left lying.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/scoped_root.h"
#include "tests/support/temp_dir.h"
#include "tools/installer/tests/package_fixture.h"

namespace valmon::installer {
namespace {

namespace fs = std::filesystem;
using namespace package_fixture;
using runloop::UniqueFd;

constexpr auto kPoll = std::chrono::milliseconds{2};

// The steps after the preinstall script's start: a stop there no longer undoes the installation.
const std::set<std::string> kPastNoReturn{"committed", "in place"};

constexpr const char* kPreinstall = "echo pre >>\"$VALMON_ROOT/log\"";
// Starts the service of the system in place: the log says which daemon.
constexpr const char* kPostinstall =
    "echo \"post $(cat \"$VALMON_ROOT/usr/sbin/valmond\")\" >>\"$VALMON_ROOT/log\"";
// Holds until the test removes the file it names, which holds the installer's worker's pid.
constexpr const char* kHeldPreinstall =
    "echo \"$PPID\" >\"$HELD_PREINSTALL\"\n"
    "while [ -e \"$HELD_PREINSTALL\" ]; do sleep 0.01; done";

std::vector<entry> version(const std::string& text, bool with_tool,
                           const std::string& preinstall = kPreinstall,
                           const std::string& postinstall = kPostinstall) {
    std::vector<entry> entries{
        {"payload/", AE_IFDIR, 0755, ""},
        {"payload/usr/", AE_IFDIR, 0755, ""},
        {"payload/usr/sbin/", AE_IFDIR, 0755, ""},
        {"payload/usr/sbin/valmond", AE_IFREG, 0755, "daemon " + text},
        {"payload/etc/", AE_IFDIR, 0755, ""},
        {"payload/etc/systemd/", AE_IFDIR, 0755, ""},
        {"payload/etc/systemd/system/", AE_IFDIR, 0755, ""},
        {"payload/etc/systemd/system/com.qorvix.valmond.service", AE_IFREG, 0644, "unit " + text},
        {"payload/usr/sbin/valmond-link", AE_IFLNK, 0777, "valmond"},
        {"scripts/", AE_IFDIR, 0755, ""},
        script("preinstall", preinstall),
        script("postinstall", postinstall),
    };
    if (with_tool) {
        // Files the old system does not have, one in a directory it does not have either.
        entries.push_back({"payload/usr/sbin/valmonctl", AE_IFREG, 0755, "valmonctl " + text});
        entries.push_back({"payload/usr/libexec/", AE_IFDIR, 0755, ""});
        entries.push_back({"payload/usr/libexec/valmond/", AE_IFDIR, 0755, ""});
        entries.push_back({"payload/usr/libexec/valmond/pmset", AE_IFREG, 0755, "pmset " + text});
    }
    return entries;
}

// How the installation is cut short at its step.
enum class cut { sigterm, sigint, sighup, power_cut, window_killed_its_child, window_gone };

bool is_stop(cut how) {
    return how == cut::sigterm || how == cut::sigint || how == cut::sighup;
}

struct outcome {
    int status{-1};
    bool held{false};                 // false: the installer ended before reaching the step
    std::string step;                 // the step's name, as the installer wrote it
    std::vector<std::string> errors;  // its standard error, unless nobody read it
};

// The first line of `path`: the pid that a holding installer wrote, then the rest of the line.
std::optional<std::pair<pid_t, std::string>> read_held(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    std::string rest;
    if (!(in >> pid) || !std::getline(in, rest)) {
        return std::nullopt;
    }
    return std::pair{pid, rest.empty() ? rest : rest.substr(1)};
}

class InstallerInterruption : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the installer stages must stay below the root and this directory.
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        write_package(old_package_, version("1", false));
        write_package(new_package_, version("2", true));
        write_package(failing_package_,
                      {{"payload/", AE_IFDIR, 0755, ""}, script("preinstall", "exit 1")});
        test_support::write_file(root_.file("/etc/valmond/valmond.conf"), "alarm = 2\n");
        ASSERT_EQ(install(old_package_), 0);
        old_system_ = system();
        fs::copy(root_.path(), old_tree_.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ASSERT_EQ(install(new_package_), 0);
        new_system_ = system();
        ASSERT_NE(old_system_, new_system_);
    }
    void TearDown() override {
        clear_immutable();
        ::unsetenv("TMPDIR");
        ::unsetenv("VALMON_INSTALLER_HOLD_AT");
        ::unsetenv("VALMON_INSTALLER_HOLD_FILE");
        ::unsetenv("HELD_PREINSTALL");
    }

    // What a test made unchangeable, changeable again.
    void clear_immutable() const {
        for (const std::string& path :
             {journal_, root_.file("/var/lib/orvane/staging"), root_.file("/etc/systemd/system")}) {
            if (fs::exists(path)) {
                runloop::run_process({"/usr/bin/chattr", "-i", path}, quiet());
            }
        }
    }
    // Back to the old system, the administrator's file with it.
    void reset() {
        for (const auto& item : fs::directory_iterator(root_.path())) {
            fs::remove_all(item.path());
        }
        fs::copy(old_tree_.path(), root_.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ASSERT_EQ(system(), old_system_);
    }
    int install(const std::string& package) const {
        const auto status =
            runloop::run_process({INSTALLER_PATH, "-pkg", package, "-target", "/"}, quiet());
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    // Its exit status, its standard error's lines in `errors`.
    int install(const std::string& package, std::vector<std::string>& errors) const {
        const std::string err_file = scratch_.file("/stderr");
        const UniqueFd err{
            ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        const auto status = runloop::run_process({INSTALLER_PATH, "-pkg", package, "-target", "/"},
                                                 {.stderr_fd = err.get()});
        errors = test_support::read_lines(err_file);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    runloop::SpawnOptions quiet() const { return {.stderr_fd = null_.get()}; }

    // The new package installed and cut short at its `step`-th step.
    outcome install_cut_at(int step, cut how) {
        ::setenv("VALMON_INSTALLER_HOLD_AT", std::to_string(step).c_str(), 1);
        ::setenv("VALMON_INSTALLER_HOLD_FILE", hold_file_.c_str(), 1);
        int output[2];
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        UniqueFd read_end{output[0]};
        UniqueFd write_end{output[1]};
        const std::optional<pid_t> front = runloop::spawn_process(
            {INSTALLER_PATH, "-pkg", new_package_, "-target", "/"}, {.stderr_fd = write_end.get()});
        write_end.reset();
        ::unsetenv("VALMON_INSTALLER_HOLD_AT");
        EXPECT_TRUE(front.has_value());
        outcome result;
        const auto held = wait_for_hold(*front, result.status);
        result.held = held.has_value();
        if (!result.held) {
            return result;
        }
        const pid_t worker = held->first;
        result.step = held->second;
        cut_short(how, *front, worker, read_end);
        std::optional<int> status;
        if (is_stop(how)) {
            // Held until the stop has reached the worker, which then removes the file itself; a
            // front that has ended passes nothing on.
            while (fs::exists(hold_file_) && !(status = ended(*front))) {
                std::this_thread::sleep_for(kPoll);
            }
        }
        fs::remove(hold_file_);
        result.status = status ? *status : exit_status(*front);
        wait_until_gone(worker);
        if (read_end) {
            result.errors = lines_of(read_end.get());
        }
        return result;
    }

    // What is left to read from `fd`, line by line.
    static std::vector<std::string> lines_of(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, std::size_t(n));
        }
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1) {
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    }

    // The installer on `package`, whose preinstall script is `kHeldPreinstall`, once that script
    // holds: its front and its worker; nullopt when the installer ended first.
    static std::optional<std::pair<pid_t, pid_t>> held_in_preinstall(const std::string& package,
                                                                     const std::string& script_hold,
                                                                     int stderr_fd) {
        ::setenv("HELD_PREINSTALL", script_hold.c_str(), 1);
        const std::optional<pid_t> front = runloop::spawn_process(
            {INSTALLER_PATH, "-pkg", package, "-target", "/"}, {.stderr_fd = stderr_fd});
        if (!front) {
            return std::nullopt;
        }
        pid_t worker = 0;
        while (!(std::ifstream(script_hold) >> worker)) {
            if (ended(*front).has_value()) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(kPoll);
        }
        return std::pair{*front, worker};
    }
    // The worker's pid and step once it holds; nullopt when the installer ended first.
    std::optional<std::pair<pid_t, std::string>> wait_for_hold(pid_t front, int& status) const {
        for (;;) {
            if (auto held = read_held(hold_file_)) {
                return held;
            }
            if (const std::optional<int> front_status = ended(front)) {
                status = *front_status;
                return std::nullopt;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
    // The front's child, as soon as it has one; nullopt when the front ended first.
    static std::optional<pid_t> first_child(pid_t front) {
        const std::string children =
            "/proc/" + std::to_string(front) + "/task/" + std::to_string(front) + "/children";
        for (;;) {
            pid_t child = 0;
            if (std::ifstream(children) >> child) {
                return child;
            }
            if (ended(front).has_value()) {
                return std::nullopt;
            }
            // No sleep: the stop is meant to come while the front is still starting the worker.
            std::this_thread::yield();
        }
    }
    // The worker, in its own session, may outlive its front; any hold it reaches is let go.
    void wait_until_gone(pid_t worker) const {
        while (::kill(worker, 0) == 0) {
            std::error_code ec;
            fs::remove(hold_file_, ec);
            std::this_thread::sleep_for(kPoll);
        }
    }
    static void cut_short(cut how, pid_t front, pid_t worker, UniqueFd& output) {
        switch (how) {
            case cut::sigterm:
                ::kill(worker, SIGTERM);
                break;
            case cut::sigint:
                ::kill(front, SIGINT);  // passed on by the front
                break;
            case cut::sighup:
                ::kill(worker, SIGHUP);
                break;
            case cut::power_cut:
                ::kill(worker, SIGKILL);
                break;
            case cut::window_killed_its_child:
                ::kill(front, SIGKILL);
                break;
            case cut::window_gone:
                output.reset();  // nobody reads the installer's output any more
                break;
        }
    }
    static int status_of(int raw) {
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    static int exit_status(pid_t pid) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        return status_of(raw);
    }
    // Its exit status once it has ended, reaped.
    static std::optional<int> ended(pid_t pid) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid) {
            return std::nullopt;
        }
        return status_of(raw);
    }

    // The system without the scripts' log.
    std::map<std::string, std::string> system() const {
        std::map<std::string, std::string> files = snapshot(root_.path());
        files.erase("/log");
        return files;
    }
    // Nothing staged anywhere: no file beside a target, no staging, nothing in TMPDIR.
    void expect_nothing_lying() const {
        for (const auto& [path, what] : snapshot(root_.path())) {
            EXPECT_EQ(path.find(".installer-"), std::string::npos) << path;
            EXPECT_FALSE(path.starts_with("/var/lib/orvane/")) << path;
        }
        EXPECT_TRUE(fs::is_empty(tmp_.path()));
    }

    test_support::TempDir scratch_{"inst-cut"};
    test_support::TempDir tmp_{"inst-tmp"};
    test_support::TempDir old_tree_{"inst-old"};
    test_support::ScopedRoot root_{"inst-root"};
    UniqueFd null_{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    std::string old_package_ = scratch_.file("/old.pkg");
    std::string new_package_ = scratch_.file("/new.pkg");
    std::string failing_package_ = scratch_.file("/failing.pkg");
    std::string hold_file_ = scratch_.file("/held");
    std::string journal_ = root_.file("/var/lib/orvane/staging/journal");
    std::map<std::string, std::string> old_system_;
    std::map<std::string, std::string> new_system_;
};

TEST_F(InstallerInterruption, EachStepLeavesTheOldSystemOrTheNewOneWhole) {
    const struct {
        const char* what;
        cut how;
        int stride;  // every step, or every so many: the signals share one path
    } cuts[] = {
        {"SIGTERM", cut::sigterm, 1},
        {"SIGINT to the front", cut::sigint, 2},  // passed on, also past the point of no return
        {"SIGHUP", cut::sighup, 3},
        {"power cut", cut::power_cut, 1},
        {"window killed its child", cut::window_killed_its_child, 1},
        {"window gone", cut::window_gone, 1},
    };
    for (const auto& c : cuts) {
        bool reached_new = false;
        int steps = 0;
        for (int step = 1;; step += c.stride) {
            SCOPED_TRACE(std::string{c.what} + " at step " + std::to_string(step));
            reset();
            const outcome result = install_cut_at(step, c.how);
            if (!result.held) {
                EXPECT_EQ(result.status, 0);
                break;
            }
            ++steps;
            const bool past = kPastNoReturn.contains(result.step);
            if (c.how == cut::power_cut) {
                // The next run finishes or undoes what was left, then fails on its own: once the
                // journal was committed, the new system is there with its service not started.
                EXPECT_EQ(install(failing_package_), past ? 2 : 1) << result.step;
            }
            const std::map<std::string, std::string> now = system();
            const bool is_new = now == new_system_;
            EXPECT_TRUE(is_new || now == old_system_);
            // Once the new system was there, no later cut brings the old one back.
            EXPECT_TRUE(is_new || !reached_new);
            reached_new = reached_new || is_new;
            if (is_stop(c.how)) {
                // Stopped before the point of no return: a failure; from it on, done.
                EXPECT_EQ(is_new, past) << result.step;
                EXPECT_EQ(result.status, past ? 0 : 1) << result.step;
            } else if (c.how != cut::power_cut) {
                // The window's end does not stop the installer: it completes.
                EXPECT_TRUE(is_new);
            }
            expect_nothing_lying();
        }
        EXPECT_GE(steps * c.stride, 10) << c.what;
        if (c.stride == 1 && c.how != cut::window_killed_its_child && c.how != cut::window_gone) {
            EXPECT_TRUE(reached_new) << c.what;  // the last steps are past the point of no return
        }
    }
}

// A stop that reaches the front as it starts its worker, before either has its handlers, is
// passed on: the installation is interrupted, and says so, instead of going on unseen.
TEST_F(InstallerInterruption, AStopAsTheWorkerStartsInterruptsTheInstallation) {
    const std::string err_file = scratch_.file("/stderr");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset();
        // The worker waits at its first step for the stop.
        ::setenv("VALMON_INSTALLER_HOLD_AT", "1", 1);
        ::setenv("VALMON_INSTALLER_HOLD_FILE", hold_file_.c_str(), 1);
        const UniqueFd err{
            ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        const std::optional<pid_t> front = runloop::spawn_process(
            {INSTALLER_PATH, "-pkg", new_package_, "-target", "/"}, {.stderr_fd = err.get()});
        ::unsetenv("VALMON_INSTALLER_HOLD_AT");
        ASSERT_TRUE(front.has_value());
        const std::optional<pid_t> worker = first_child(*front);
        ASSERT_TRUE(worker.has_value());
        ::kill(*front, SIGINT);
        EXPECT_EQ(exit_status(*front), 1);
        wait_until_gone(*worker);
        EXPECT_EQ(system(), old_system_);
        EXPECT_EQ(test_support::read_lines(err_file),
                  std::vector<std::string>{
                      "installer: interrupted by signal 2: the system is left as it was"});
        expect_nothing_lying();
    }
}

// The preinstall script stops the running daemon: a stop while it runs is past the point of no
// return, and the installation completes, saying that the stop came too late.
TEST_F(InstallerInterruption, AStopDuringThePreinstallScriptLetsTheInstallationComplete) {
    const std::string package = scratch_.file("/held.pkg");
    write_package(package, version("2", true, kHeldPreinstall));
    const std::string script_hold = scratch_.file("/preinstall-held");
    const std::string err_file = scratch_.file("/stderr");
    reset();
    const UniqueFd err{::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    const auto held = held_in_preinstall(package, script_hold, err.get());
    ASSERT_TRUE(held.has_value());
    const auto [front, worker] = *held;
    // Pending at once: the worker notes it before it goes on from the script's end.
    ::kill(worker, SIGTERM);
    fs::remove(script_hold);
    EXPECT_EQ(exit_status(front), 0);
    EXPECT_EQ(system(), new_system_);
    EXPECT_EQ(test_support::read_lines(err_file),
              std::vector<std::string>{"installer: signal 15 came past the point of no return: "
                                       "the installation was completed"});
    expect_nothing_lying();
}

// Past the point of no return the preinstall script has stopped the daemon. Whatever fails
// then, one system is left whole and the postinstall script starts its service (its log names
// the daemon in place), or the journal is kept until the next run has made one whole; the status
// and the line say which.
TEST_F(InstallerInterruption, AFailurePastThePointOfNoReturnLeavesOneSystemWholeWithItsService) {
    const std::string root = root_.path();
    const std::string started_again =
        ": the old system is in place and its service was started again";
    const std::string post_fails = "echo 'post failed' >>\"$VALMON_ROOT/log\"\nexit 3";
    // A directory put where a file of the new system goes, once it is staged.
    const auto in_the_way = [](const char* dir) {
        return std::string{kPreinstall} + "\nmkdir -p \"$VALMON_ROOT" + dir + "/x\"";
    };
    const std::string immutable = std::string{kPreinstall} + "\nchattr +i \"$VALMON_ROOT";
    const struct {
        const char* what;
        std::string preinstall;
        std::string postinstall;
        int status;
        bool is_new;                       // else the old system, with `in_the_way` below
        std::vector<std::string> blocker;  // directories the preinstall script made
        std::string line;
        std::vector<std::string> log;
    } failures[] = {
        {"postinstall fails once",
         kPreinstall,
         "grep -q '^post' \"$VALMON_ROOT/log\" || { " + post_fails + "; }\n" + kPostinstall,
         0,
         true,
         {},
         "installer: the postinstall script failed with status 3, and succeeded when run again: "
         "the new system is in place and its service runs",
         {"pre", "post failed", "post daemon 2"}},
        {"postinstall fails",
         kPreinstall,
         post_fails,
         2,
         true,
         {},
         "installer: the postinstall script failed with status 3, also when run again: the new "
         "system is in place, but its service is not running",
         {"pre", "post failed", "post failed"}},
        {"preinstall fails",
         std::string{kPreinstall} + "\nexit 1",
         kPostinstall,
         1,
         false,
         {},
         "installer: the preinstall script failed with status 1" + started_again,
         {"pre", "post daemon 1"}},
        {"preinstall fails, and so does postinstall",
         std::string{kPreinstall} + "\nexit 1",
         post_fails,
         3,
         false,
         {},
         "installer: the preinstall script failed with status 1: the old system is in place, but "
         "its service could not be started again (the postinstall script failed with status 3)",
         {"pre", "post failed"}},
        // The journal cannot be removed either: no later run can start, and this one says so.
        {"commit cannot be recorded",
         immutable + "/var/lib/orvane/staging/journal\"",
         kPostinstall,
         1,
         false,
         {},
         "installer: cannot record the installation" + started_again + "; cannot remove " + root +
             "/var/lib/orvane/staging: Operation not permitted, and no installation can run until "
             "it is removed",
         {"pre", "post daemon 1"}},
        // Two, so that one of them is not the first to be renamed, whatever the order.
        {"a directory where a new file goes",
         in_the_way("/usr/libexec/valmond/pmset"),
         kPostinstall,
         1,
         false,
         {"/usr/libexec", "/usr/libexec/valmond", "/usr/libexec/valmond/pmset",
          "/usr/libexec/valmond/pmset/x"},
         "installer: cannot move " + root +
             "/usr/libexec/valmond/pmset into place: Is a directory" + started_again,
         {"pre", "post daemon 1"}},
        {"a directory where another new file goes",
         in_the_way("/usr/sbin/valmonctl"),
         kPostinstall,
         1,
         false,
         {"/usr/sbin/valmonctl", "/usr/sbin/valmonctl/x"},
         "installer: cannot move " + root + "/usr/sbin/valmonctl into place: Is a directory" +
             started_again,
         {"pre", "post daemon 1"}},
        // Neither the new file nor the old one can go there: the journal stays for the next run.
        {"a directory that cannot change",
         immutable + "/etc/systemd/system\"",
         kPostinstall,
         4,
         false,
         {},
         "installer: cannot move " + root +
             "/etc/systemd/system/com.qorvix.valmond.service into place: Operation not "
             "permitted, and the old system cannot be put back whole: the next installation "
             "finishes this one, and until then the service is not running",
         {"pre"}},
    };
    const std::string package = scratch_.file("/failing-late.pkg");
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        reset();
        fs::remove(root_.file("/log"));
        write_package(package, version("2", true, f.preinstall, f.postinstall));
        std::vector<std::string> errors;
        EXPECT_EQ(install(package, errors), f.status);
        EXPECT_EQ(errors, std::vector<std::string>{f.line});
        EXPECT_EQ(test_support::read_lines(root_.file("/log")), f.log);
        // Kept while no system is whole; an unchangeable one also stays, as it cannot be removed.
        EXPECT_EQ(fs::exists(journal_), f.status == 4 || f.preinstall.ends_with("journal\""));
        // The next installation finishes what was kept before its own work (here, failing at
        // once); a system put back then has no service running until an installation starts it.
        clear_immutable();
        EXPECT_EQ(install(failing_package_), f.status == 4 ? 3 : 1);
        std::map<std::string, std::string> expected = f.is_new ? new_system_ : old_system_;
        for (const std::string& dir : f.blocker) {
            expected[dir] = "dir";
        }
        EXPECT_EQ(system(), expected);
        if (!f.blocker.empty()) {
            fs::remove_all(root_.file(f.blocker.front()));
        }
        expect_nothing_lying();
    }
}

// A run that meets what an earlier one left (a journal it cannot finish, one it finishes, or a
// staging it cannot remove) says which system is then in place and whether its service runs,
// whether it is stopped itself or fails: the status and the line the window shows.
TEST_F(InstallerInterruption, ARunAfterAnUnfinishedOneSaysWhatIsInPlace) {
    const std::string root = root_.path();
    const std::string staging = root + "/var/lib/orvane/staging";
    const std::string not_running = ", but its service is not running";
    const std::string completed_first =
        ": the installation an earlier run left unfinished was completed first: its new system "
        "is in place" +
        not_running;
    const std::string undone_first =
        ": the installation an earlier run left unfinished was undone first: the old system is "
        "in place" +
        not_running;
    const std::string stuck = "installer: cannot remove " + staging +
                              ", which an earlier installation left: Operation not permitted";
    const std::string chattr_journal = "chattr +i \"$VALMON_ROOT/var/lib/orvane/staging/journal\"";
    // The hold at the commit: one step unpacked, one for each entry below the payload, one staged.
    const int committed_step = 3 + 12;
    const auto cut_once_committed = [&] {
        const outcome cut = install_cut_at(committed_step, cut::power_cut);
        ASSERT_EQ(cut.step, "committed");
    };
    // The package's postinstall script, or the test, can make these unchangeable.
    const auto make_immutable = [&](const std::string& path) {
        ASSERT_TRUE(runloop::exited_ok(
            runloop::run_process({"/usr/bin/chattr", "+i", root_.file(path)}).value_or(1)));
    };
    const std::string late_package = scratch_.file("/late.pkg");
    const std::string script_hold = scratch_.file("/preinstall-held");
    enum class next { stopped, failing };
    const struct {
        const char* what;
        std::function<void()> leave;  // what the earlier runs leave
        next run;                     // stopped at its first step, or the package that fails
        int status;
        std::string line;
        const std::map<std::string, std::string>* system;  // null when neither is whole
        bool journal_kept;
    } cases[] = {
        {"status 4, its cause still there",
         [&] {
             write_package(late_package,
                           version("2", true,
                                   std::string{kPreinstall} +
                                       "\nchattr +i \"$VALMON_ROOT/etc/systemd/system\""));
             ASSERT_EQ(install(late_package), 4);
         },
         next::failing, 4,
         "installer: cannot finish the installation that " + staging +
             " records: cannot put back " + root +
             "/etc/systemd/system/com.qorvix.valmond.service: Operation not permitted: neither "
             "system is whole, the next installation tries again, and until then the service is "
             "not running",
         nullptr, true},
        {"a journal that cannot be read", [&] { fs::create_directories(journal_); }, next::failing,
         4,
         "installer: cannot read the journal that an unfinished installation left in " + staging +
             ": neither system is whole, the next installation tries again, and until then the "
             "service is not running",
         &old_system_, true},
        {"finished forward, then stopped", cut_once_committed, next::stopped, 2,
         "installer: interrupted by signal 15" + completed_first, &new_system_, false},
        {"cut short as its preinstall script stopped the service, then stopped",
         [&] {
             write_package(late_package, version("2", true, kHeldPreinstall));
             const auto held = held_in_preinstall(late_package, script_hold, null_.get());
             ASSERT_TRUE(held.has_value());
             const auto [front, worker] = *held;
             ::kill(worker, SIGKILL);
             // The script ends by itself, and with it the front's copy of its output.
             fs::remove(script_hold);
             exit_status(front);
             wait_until_gone(worker);
         },
         next::stopped, 3, "installer: interrupted by signal 15" + undone_first, &old_system_,
         false},
        {"completed, its journal made unremovable by its postinstall script",
         [&] {
             write_package(late_package,
                           version("2", true, kPreinstall,
                                   std::string{kPostinstall} + "\n" + chattr_journal));
             std::vector<std::string> errors;
             ASSERT_EQ(install(late_package, errors), 0);
             EXPECT_EQ(errors, std::vector<std::string>{
                                   "installer: the installation was completed, but cannot "
                                   "remove " +
                                   staging +
                                   ": Operation not permitted, and no installation can run until "
                                   "it is removed"});
         },
         next::failing, 1, stuck, &new_system_, true},
        {"finished forward, its journal unremovable",
         [&] {
             cut_once_committed();
             make_immutable("/var/lib/orvane/staging/journal");
         },
         next::failing, 2, stuck + completed_first, &new_system_, true},
        // Its journal still takes the record that the run ended, which the staging cannot.
        {"failed and put back, its staging made unremovable by its preinstall script",
         [&] {
             write_package(
                 late_package,
                 version("2", true,
                         std::string{kPreinstall} +
                             "\nchattr +i \"$VALMON_ROOT/var/lib/orvane/staging\"\nexit 1"));
             ASSERT_EQ(install(late_package), 1);
         },
         next::failing, 1, stuck, &old_system_, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_immutable();
        reset();
        c.leave();
        std::vector<std::string> errors;
        int status = -1;
        if (c.run == next::stopped) {
            const outcome result = install_cut_at(1, cut::sigterm);
            status = result.status;
            errors = result.errors;
        } else {
            status = install(failing_package_, errors);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(errors, std::vector<std::string>{c.line});
        if (c.system != nullptr) {
            std::map<std::string, std::string> now = system();
            std::erase_if(now, [](const auto& item) {
                return item.first.starts_with("/var/lib/orvane/staging");
            });
            EXPECT_EQ(now, *c.system);
        }
        EXPECT_EQ(fs::exists(journal_), c.journal_kept);
    }
}

}  // namespace
}  // namespace valmon::installer
