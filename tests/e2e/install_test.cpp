#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace valmon::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_lines;
using test_support::TempDir;

std::string build_dir() {
    const char* dir = std::getenv("VALMON_BUILD_DIR");
    return dir != nullptr ? dir : "";
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using policy_values = std::map<std::string, std::map<std::string, std::string>>;

// Each action's entries of a polkit policy whose keys start with `prefix`, by action id: an
// annotation under its key, a default under its tag ("allow_active").
policy_values policy_entries(const std::string& policy, std::string_view prefix) {
    policy_values values;
    std::string action;
    for (std::size_t at = 0; (at = policy.find('<', at)) != std::string::npos; ++at) {
        const std::string_view rest = std::string_view{policy}.substr(at);
        const std::size_t value = rest.find('>') + 1;
        std::string key;
        if (rest.starts_with("<action id=\"")) {
            action = std::string{rest.substr(12, rest.find('"', 12) - 12)};
        } else if (rest.starts_with("<annotate key=\"")) {
            key = std::string{rest.substr(15, rest.find('"', 15) - 15)};
        } else if (rest.starts_with("<allow_")) {
            key = std::string{rest.substr(1, value - 2)};
        }
        if (!key.empty() && key.starts_with(prefix)) {
            values[action][key] = std::string{rest.substr(value, rest.find('<', value) - value)};
        }
    }
    return values;
}

// Runs a program to its end; its exit status, or -1 when it did not exit. Its standard output
// goes to `output` when given (else away); its standard error stays the test's, for diagnosis.
int run(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    const runloop::UniqueFd out{
        ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    const auto status = runloop::run_process(argv, {.stdout_fd = out.get()});
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Every file below `dir` (not directories), as the absolute path it has once installed, with
// its type and permission bits.
std::map<std::string, mode_t> tree(const std::string& dir) {
    std::map<std::string, mode_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (!entry.is_directory() && ::lstat(entry.path().c_str(), &st) == 0) {
            files["/" + fs::relative(entry.path(), dir).string()] = st.st_mode;
        }
    }
    return files;
}

// The daemon's programs and files as the daemon's own path module names them.
std::map<std::string, mode_t> expected_install() {
    const std::string resources = paths::app_resources();
    std::map<std::string, mode_t> files{
        {paths::daemon_program(), S_IFREG | 0755},
        {paths::pmset_tool(), S_IFREG | 0755},
        {paths::service_unit(), S_IFREG | 0644},
        {"/usr/bin/valpipe", S_IFREG | 0755},
        {resources + "/valpipe", S_IFREG | 0755},
        {resources + "/valmonuser", S_IFREG | 0755},
        {"/usr/lib/udev/rules.d/70-valmond-ups.rules", S_IFREG | 0644},
        {"/usr/libexec/valmond/is-ups-hidraw", S_IFREG | 0755},
        {paths::installer_tool(), S_IFREG | 0755},
        {resources + "/install-valmond.pkg", S_IFREG | 0644},
        {resources + "/uninstall-valmond.pkg", S_IFREG | 0644},
    };
    if (ORVANE_BUILT) {
        files.insert({
            {"/usr/bin/Orvane", S_IFREG | 0755},
            {resources + "/help/index.html", S_IFREG | 0644},
            {"/usr/share/polkit-1/actions/com.qorvix.orvane.policy", S_IFREG | 0644},
            {"/usr/share/applications/orvane.desktop", S_IFREG | 0644},
            {"/usr/share/icons/hicolor/scalable/apps/orvane.svg", S_IFREG | 0644},
        });
        for (const char* image :
             {"alert", "configuration", "energy", "lock", "lock-open", "mute", "summary"}) {
            files.insert({resources + "/images/" + image + ".svg", S_IFREG | 0644});
        }
    }
    return files;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(build_dir().empty()) << "VALMON_BUILD_DIR is not set";
        ASSERT_EQ(::getenv("VALMON_ROOT"), nullptr) << "the paths must be the real ones";
        ASSERT_EQ(run({"/usr/bin/env", "DESTDIR=" + dest_.path(), CMAKE_PATH, "--install",
                       build_dir(), "--prefix", "/usr"}),
                  0);
    }

    std::string installed(const std::string& path) const { return dest_.file(path); }
    // Empty when the application, which installs it, was not built.
    std::string installed_policy() const {
        return ORVANE_BUILT
                   ? read_text(installed("/usr/share/polkit-1/actions/com.qorvix.orvane.policy"))
                   : std::string{};
    }

    // Runs the installed udev helper on a device path, with `sysroot` standing for "/".
    int is_ups(const std::string& sysroot, const std::string& devpath) const {
        return run({"/usr/bin/env", "VALMON_ROOT=" + sysroot,
                    installed("/usr/libexec/valmond/is-ups-hidraw"), devpath});
    }

    TempDir dest_{"valmon-install"};
};

TEST_F(InstallTest, EveryFileLandsWhereTheSystemLooksForIt) {
    EXPECT_EQ(tree(dest_.path()), expected_install());
    // The alone-mode copy is the daemon itself.
    EXPECT_EQ(read_text(installed("/usr/lib/orvane/valmonuser")),
              read_text(installed("/usr/sbin/valmond")));
}

TEST_F(InstallTest, UnitStartsTheDaemonAsRootAndRestartsItOnFailure) {
    std::map<std::string, std::set<std::string>> sections;
    std::string section;
    for (const auto& line : read_lines(installed(paths::service_unit()))) {
        if (line.starts_with("[")) {
            section = line;
        } else if (!line.empty() && !line.starts_with("#")) {
            sections[section].insert(line);
        }
    }
    const auto& service = sections["[Service]"];
    EXPECT_TRUE(service.contains("ExecStart=" + paths::daemon_program()));  // no argument
    EXPECT_TRUE(service.contains("Restart=on-failure"));
    EXPECT_TRUE(service.contains("Type=simple"));  // it stays in the foreground
    for (const auto& line : service) {
        // Root, with the whole file system and the device nodes it writes and opens.
        for (const char* key : {"User=", "DynamicUser=", "ProtectSystem=", "ReadOnlyPaths=",
                                "PrivateDevices=", "DevicePolicy="}) {
            EXPECT_FALSE(line.starts_with(key)) << line;
        }
    }
    EXPECT_TRUE(sections["[Unit]"].contains("After=local-fs.target"));
    EXPECT_TRUE(sections["[Install]"].contains("WantedBy=multi-user.target"));
}

TEST_F(InstallTest, UdevRuleTagsHidrawNodesThroughTheInstalledHelper) {
    std::vector<std::string> rules;
    std::string rule;
    for (const auto& line : read_lines(installed("/usr/lib/udev/rules.d/70-valmond-ups.rules"))) {
        if (line.starts_with("#")) {
            continue;
        }
        rule += line;
        if (rule.ends_with("\\")) {
            rule.pop_back();
            continue;
        }
        if (!rule.empty()) {
            rules.push_back(rule);
        }
        rule.clear();
    }
    bool hidraw_rule = false;
    for (const auto& text : rules) {
        SCOPED_TRACE(text);
        const auto at = text.find("PROGRAM=\"");
        ASSERT_NE(at, std::string::npos);  // nothing is opened without the check
        const auto start = at + 9;
        const std::string program = text.substr(start, text.find(' ', start) - start);
        EXPECT_EQ(::access(installed(program).c_str(), X_OK), 0);
        EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos);
        hidraw_rule = hidraw_rule || text.find("SUBSYSTEM==\"hidraw\"") != std::string::npos;
    }
    EXPECT_TRUE(hidraw_rule);
}

// pkexec runs a program under our action only at the path and with the first argument the
// policy pins, and the window passes them so; anything else asks for the generic action.
TEST_F(InstallTest, PolicyPinsEachProgramAndItsFirstArgument) {
    const std::string policy = installed_policy();
    if (policy.empty()) {
        GTEST_SKIP() << "the policy is installed with the application";
    }
    const policy_values expected{
        {"com.qorvix.orvane.valpipe",
         {{"org.freedesktop.policykit.exec.path", paths::app_resources() + "/valpipe"},
          {"org.freedesktop.policykit.exec.argv1", paths::privileged_socket()}}},
        {"com.qorvix.orvane.installer",
         {{"org.freedesktop.policykit.exec.path", paths::installer_tool()},
          {"org.freedesktop.policykit.exec.argv1", "-pkg"}}},
    };
    EXPECT_EQ(policy_entries(policy, "org.freedesktop.policykit.exec."), expected);
    // The relay's right reaches the shutdown script, which root runs: the prompt says so.
    const std::string_view relay_action =
        std::string_view{policy}.substr(policy.find("<action id=\"com.qorvix.orvane.valpipe\""));
    for (const std::string_view tag : {"<description>", "<message>"}) {
        const std::size_t start = relay_action.find(tag) + tag.size();
        const std::string_view text =
            relay_action.substr(start, relay_action.find('<', start) - start);
        EXPECT_NE(text.find("shutdown script that runs as root"), std::string_view::npos) << text;
    }
}

// The lock's authorization is kept (the relay's starts then need no password, and closing the lock
// gives it back), while each install or uninstall asks anew: an authorization kept for the
// installer would outlive the lock, which never gives it back.
TEST_F(InstallTest, PolicyKeepsOnlyTheLocksAuthorization) {
    const std::string policy = installed_policy();
    if (policy.empty()) {
        GTEST_SKIP() << "the policy is installed with the application";
    }
    const policy_values expected{
        {"com.qorvix.orvane.valpipe",
         {{"allow_any", "auth_admin"},
          {"allow_inactive", "auth_admin"},
          {"allow_active", "auth_admin_keep"}}},
        {"com.qorvix.orvane.installer",
         {{"allow_any", "auth_admin"},
          {"allow_inactive", "auth_admin"},
          {"allow_active", "auth_admin"}}},
    };
    EXPECT_EQ(policy_entries(policy, "allow_"), expected);
}

// A sysfs tree with a UPS at 1-1 and a keyboard at 1-2, each a USB HID interface with a hidraw
// node, laid out as the kernel lays it out.
class UdevHelperTest : public InstallTest {
protected:
    static constexpr const char* kBus = "/devices/pci0000:00/0000:00:14.0/usb1";

    void SetUp() override {
        InstallTest::SetUp();
        add_device("1-1", "0003:051D:0002.0001", "hidraw0",
                   {0x05, 0x84, 0x09, 0x04, 0xa1, 0x01, 0x05, 0x84});
        add_device("1-2", "0003:046D:C31C.0002", "hidraw1",
                   {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x05, 0x07});
    }

    static std::string hidraw(const std::string& port, const std::string& hid,
                              const std::string& node) {
        return std::string{kBus} + "/" + port + "/" + port + ":1.0/" + hid + "/hidraw/" + node;
    }

    void add_device(const std::string& port, const std::string& hid, const std::string& node,
                    const std::vector<unsigned char>& descriptor) {
        const std::string hid_dir =
            sys_.file("/sys" + std::string{kBus}) + "/" + port + "/" + port + ":1.0/" + hid;
        fs::create_directories(hid_dir + "/hidraw/" + node);
        fs::create_symlink("../../../" + hid, hid_dir + "/hidraw/" + node + "/device");
        test_support::write_file(hid_dir + "/report_descriptor",
                                 std::string(descriptor.begin(), descriptor.end()));
    }

    TempDir sys_{"valmon-sysfs"};
};

TEST_F(UdevHelperTest, AcceptsAUpsHidrawNodeAndItsUsbDevice) {
    EXPECT_EQ(is_ups(sys_.path(), hidraw("1-1", "0003:051D:0002.0001", "hidraw0")), 0);
    EXPECT_EQ(is_ups(sys_.path(), std::string{kBus} + "/1-1"), 0);
}

TEST_F(UdevHelperTest, RefusesOtherHidDevices) {
    EXPECT_NE(is_ups(sys_.path(), hidraw("1-2", "0003:046D:C31C.0002", "hidraw1")), 0);
    EXPECT_NE(is_ups(sys_.path(), std::string{kBus} + "/1-2"), 0);
    EXPECT_NE(is_ups(sys_.path(), std::string{kBus}), 0);  // the hub has no HID interface
}

TEST_F(UdevHelperTest, ReadsNothingOutsideSys) {
    // A UPS-like descriptor beside /sys, reachable only by climbing out of it.
    fs::create_directories(sys_.file("/elsewhere/device"));
    test_support::write_file(sys_.file("/elsewhere/device/report_descriptor"),
                             std::string("\x05\x84\x09\x04\xa1\x01", 6));
    EXPECT_NE(is_ups(sys_.path(), "/devices/../../elsewhere"), 0);
    EXPECT_NE(is_ups(sys_.path(), "/elsewhere"), 0);
}

// One archive's entries: "path" -> "mode owner" as `tar -tv` shows them.
std::map<std::string, std::string> archive_entries(const std::string& archive,
                                                   const std::string& scratch) {
    const std::string listing = scratch + "/listing";
    EXPECT_EQ(run({"/bin/tar", "--numeric-owner", "-tvzf", archive}, listing), 0);
    std::map<std::string, std::string> entries;
    for (const auto& line : read_lines(listing)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        if (path.ends_with("/")) {
            path.pop_back();
        }
        entries[path] = mode + " " + owner;
    }
    return entries;
}

// The installed paths of the files (not directories) in an archive's payload.
std::set<std::string> payload_files(const std::map<std::string, std::string>& entries) {
    std::set<std::string> files;
    for (const auto& [path, mode] : entries) {
        if (path.starts_with("payload/") && !mode.starts_with("d")) {
            files.insert(path.substr(7));
        }
    }
    return files;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(build_dir().empty()) << "VALMON_BUILD_DIR is not set";
        ASSERT_EQ(run({BUILD_PACKAGE_PATH, build_dir(), out_.path()}), 0);
    }
    void TearDown() override {
        // A daemon the scripts started and a failed test left running.
        for (const pid_t pid : pids_running(root_.file(paths::daemon_program()))) {
            ::kill(pid, SIGKILL);
        }
    }

    std::string package(const char* name) const { return out_.path() + "/" + name; }
    std::string unpack(const char* name) const {
        const std::string dir = out_.file(std::string{"/"} + name + ".d");
        fs::create_directories(dir);
        EXPECT_EQ(run({"/bin/tar", "-C", dir, "-xzf", package(name)}), 0);
        return dir;
    }
    // Runs a package script as the installer does, on the temporary root.
    int run_script(const char* name, const std::string& dir, const char* script) const {
        return run({"/usr/bin/env", "VALMON_ROOT=" + root_.path(), dir + "/scripts/" + script,
                    package(name), "/"});
    }

    TempDir out_{"valmon-pkg"};
    TempDir root_{"valmon-pkgroot"};
};

TEST_F(PackageTest, InstallPackageCarriesTheDaemonPartOwnedByRoot) {
    const auto entries = archive_entries(package("install-valmond.pkg"), out_.path());
    EXPECT_EQ(payload_files(entries),
              (std::set<std::string>{paths::daemon_program(), paths::pmset_tool(),
                                     paths::service_unit()}));
    EXPECT_TRUE(entries.contains("scripts/preinstall"));
    EXPECT_TRUE(entries.contains("scripts/postinstall"));

    const auto uninstall = archive_entries(package("uninstall-valmond.pkg"), out_.path());
    EXPECT_TRUE(payload_files(uninstall).empty());
    EXPECT_TRUE(uninstall.contains("scripts/postinstall"));

    for (const auto* listing : {&entries, &uninstall}) {
        for (const auto& [path, mode] : *listing) {
            // "-rwxr-xr-x 0/0": neither group nor others may write.
            EXPECT_EQ(mode.substr(11), "0/0") << path;
            EXPECT_NE(mode[5], 'w') << path;
            EXPECT_NE(mode[8], 'w') << path;
        }
    }
}

TEST_F(PackageTest, UninstallStopsTheDaemonAndRemovesWhatInstallPut) {
    const std::string install = unpack("install-valmond.pkg");
    const std::string uninstall = unpack("uninstall-valmond.pkg");
    for (const char* dir : {"/var/log", "/var/run", "/var/lib/valmond"}) {
        fs::create_directories(root_.file(dir));
    }
    test_support::write_file(root_.file("/etc/valmond/valsys-shutdown.sh"), "#!/bin/sh\n", 0755);
    // The application's resources are not the package's to remove.
    test_support::write_file(root_.file("/usr/lib/orvane/valmonuser"), "app", 0755);
    test_support::write_file(root_.file("/usr/libexec/valmond/is-ups-hidraw"), "app", 0755);

    ASSERT_EQ(run_script("install-valmond.pkg", install, "preinstall"), 0);
    fs::copy(install + "/payload", root_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(run_script("install-valmond.pkg", install, "postinstall"), 0);
    // No systemd for a temporary root: the script started the daemon itself.
    ASSERT_TRUE(wait_for_listener(root_.file(paths::user_socket())));
    const std::string daemon = root_.file(paths::daemon_program());
    ASSERT_FALSE(pids_running(daemon).empty());

    ASSERT_EQ(run_script("uninstall-valmond.pkg", uninstall, "postinstall"), 0);
    EXPECT_TRUE(pids_running(daemon).empty());
    const auto log = read_lines(root_.file(paths::log_file()));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with("\tDaemon stops its service."));  // SIGTERM, not killed

    std::set<std::string> left;
    for (const auto& [path, mode] : tree(root_.path())) {
        left.insert(path);
    }
    for (const auto& file :
         payload_files(archive_entries(package("install-valmond.pkg"), out_.path()))) {
        EXPECT_FALSE(left.contains(file)) << file;
    }
    EXPECT_TRUE(left.contains("/etc/valmond/valsys-shutdown.sh"));
    EXPECT_TRUE(left.contains("/usr/lib/orvane/valmonuser"));
    EXPECT_TRUE(left.contains("/usr/libexec/valmond/is-ups-hidraw"));
}

TEST_F(PackageTest, UninstallSignalsNoProcessAProgramPathNames) {
    const std::string uninstall = unpack("uninstall-valmond.pkg");
    const auto victim = runloop::spawn_process({"/bin/sleep", "600"});
    ASSERT_TRUE(victim.has_value());
    // Anyone may run a program whose path spells "<newline>/proc/PID <the daemon's path>".
    const fs::path decoy = out_.path() + "/x\n/proc/" + std::to_string(*victim) + " " +
                           root_.file(paths::daemon_program());
    fs::create_directories(decoy.parent_path());
    fs::copy_file("/bin/sleep", decoy);
    const auto decoy_pid = runloop::spawn_process({decoy.string(), "600"});
    ASSERT_TRUE(decoy_pid.has_value());

    EXPECT_EQ(run_script("uninstall-valmond.pkg", uninstall, "postinstall"), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(*victim, &status, WNOHANG), 0);  // still running

    for (const pid_t pid : {*victim, *decoy_pid}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace valmon::e2e
