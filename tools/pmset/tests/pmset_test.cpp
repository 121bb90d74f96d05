/*
 * Checks parse_request against a table of accepted and rejected command lines. Then it runs the
 * built tool under a temporary root that holds a machine id and reads the results back through
 * Preferences. The fixture's helpers look up nested dictionaries by the literal key names the tool
 * is expected to write. The tests cover writing and keeping other keys, disabling a threshold,
 * usage errors, unreadable files and a host without an id.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/prefs_values.h"
#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/scoped_root.h"
#include "tools/pmset/pmset_request.h"

namespace valmon::pmset {
namespace {

// The rejected cases cover values out of range (2 and -1 for autorestart, -1 for hibernatemode, -2
// for a threshold), trailing characters, an empty number, overflow, the wrong scope and the wrong
// count of words.
TEST(PmsetArguments, OnlyTheKnownCommandLinesParse) {
    using enum setting;
    const struct {
        std::vector<std::string_view> args;
        std::optional<request> parsed;
    } cases[] = {
        {{"-u", "autorestart", "1"}, request{autorestart, 1}},
        {{"-u", "autorestart", "0"}, request{autorestart, 0}},
        {{"-a", "hibernatemode", "25"}, request{hibernatemode, 25}},
        {{"-u", "haltafter", "5"}, request{haltafter, 5}},
        {{"-u", "haltremain", "0"}, request{haltremain, 0}},
        {{"-u", "haltlevel", "40"}, request{haltlevel, 40}},
        {{"-u", "haltlevel", "-1"}, request{haltlevel, -1}},
        {{"-u", "autorestart", "2"}, std::nullopt},
        {{"-u", "autorestart", "-1"}, std::nullopt},
        {{"-a", "hibernatemode", "-1"}, std::nullopt},
        {{"-u", "haltlevel", "-2"}, std::nullopt},
        {{"-u", "haltlevel", "40x"}, std::nullopt},
        {{"-u", "haltlevel", ""}, std::nullopt},
        {{"-u", "haltlevel", "99999999999"}, std::nullopt},
        {{"-a", "haltlevel", "40"}, std::nullopt},
        {{"-u", "hibernatemode", "25"}, std::nullopt},
        {{"-u", "haltlevel"}, std::nullopt},
        {{"-u", "haltlevel", "40", "haltafter"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_request(c.args), c.parsed) << ::testing::PrintToString(c.args);
    }
}

// The same hex digits as the machine id written in SetUp, grouped 8-4-4-4-12 and in upper case.
// The tests expect the tool's host-specific writes to land in the file named by it.
constexpr const char* kUuid = "00112233-4455-6677-8899-AABBCCDDEEFF";

// The real tool under a temporary root.
class PmsetTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with a host id; WithoutAHostIdOnlyTheSystemWideRequestWorks removes
        // it.
        std::ofstream(root_.file("/etc/machine-id")) << "00112233445566778899aabbccddeeff\n";
    }

    // Exit status; what the tool wrote to stderr goes to `err`.
    int pmset(std::vector<std::string> args, std::string* err = nullptr) {
        args.insert(args.begin(), PMSET_PATH);
        const std::string err_path = root_.file("/stderr");
        // Truncated on each call, so `err` holds only this run's output.
        runloop::UniqueFd fd{::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        const auto status = runloop::run_process(args, {.stderr_fd = fd.get()});
        EXPECT_TRUE(status.has_value());
        if (err != nullptr) {
            fs::read_file(err_path, *err, 1 << 16);
        }
        // -1 when the process could not be run or did not exit normally, so it never equals a real
        // exit status.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    static std::string host_file() { return paths::pm_prefs_for_host(kUuid); }
    static prefs::Preferences open(const std::string& path) {
        auto p = prefs::Preferences::open(path);
        // Fails the test when the tool has not created the file.
        EXPECT_TRUE(p && p->exists()) << path;
        return std::move(*p);
    }
    static std::optional<std::int32_t> number(const prefs::Preferences& p, const char* dict,
                                              const char* key) {
        return prefs::int32_value(p.dictionary(dict).get(key));
    }
    static std::optional<bool> enabled(const prefs::Preferences& p, const char* entry) {
        return prefs::boolean_value(p.dictionary("UPSDefaultThresholds").get(entry).get("Enabled"));
    }
    static std::optional<std::int32_t> value(const prefs::Preferences& p, const char* entry) {
        return prefs::int32_value(p.dictionary("UPSDefaultThresholds").get(entry).get("Value"));
    }

    // SetUp writes the machine id below this root's /etc.
    test_support::ScopedRoot root_{"vmpmset", {"/etc"}};
};

TEST_F(PmsetTool, EachRequestWritesItsKeysAndKeepsTheRest) {
    // An existing per-host file with an entry of its own.
    {
        // The "Display Sleep Timer" entry in AC Power must survive the later hibernatemode write
        // into the same dictionary.
        auto host = *prefs::Preferences::open(host_file());
        plist::Plist ac = plist::Plist::new_dict();
        ac.node().set("Display Sleep Timer", plist::Plist::new_integer(10));
        host.set("AC Power", std::move(ac));
        ASSERT_TRUE(host.commit());
    }
    EXPECT_EQ(pmset({"-u", "autorestart", "1"}), 0);
    EXPECT_EQ(pmset({"-a", "hibernatemode", "25"}), 0);
    EXPECT_EQ(pmset({"-u", "haltafter", "5"}), 0);
    EXPECT_EQ(pmset({"-u", "haltremain", "3"}), 0);
    EXPECT_EQ(pmset({"-u", "haltlevel", "40"}), 0);

    const auto system = open(paths::pm_prefs());
    EXPECT_EQ(number(system, "UPS Power", "Automatic Restart On Power Loss"), 1);
    // The thresholds must go only to the host file, never to the system-wide one.
    EXPECT_FALSE(system.get("UPSDefaultThresholds"));

    const auto host = open(host_file());
    EXPECT_EQ(number(host, "UPS Power", "Hibernate Mode"), 25);
    EXPECT_EQ(number(host, "AC Power", "Hibernate Mode"), 25);
    EXPECT_EQ(number(host, "AC Power", "Display Sleep Timer"), 10);
    EXPECT_EQ(enabled(host, "UPSShutdownAfterMinutes"), true);
    EXPECT_EQ(value(host, "UPSShutdownAfterMinutes"), 5);
    EXPECT_EQ(enabled(host, "UPSShutdownAtMinutesLeft"), true);
    EXPECT_EQ(value(host, "UPSShutdownAtMinutesLeft"), 3);
    EXPECT_EQ(enabled(host, "UPSShutdownAtLevel"), true);
    EXPECT_EQ(value(host, "UPSShutdownAtLevel"), 40);
}

TEST_F(PmsetTool, MinusOneDisablesAndKeepsTheValue) {
    ASSERT_EQ(pmset({"-u", "haltlevel", "40"}), 0);
    ASSERT_EQ(pmset({"-u", "haltafter", "7"}), 0);
    ASSERT_EQ(pmset({"-u", "haltlevel", "-1"}), 0);

    const auto host = open(host_file());
    EXPECT_EQ(enabled(host, "UPSShutdownAtLevel"), false);
    EXPECT_EQ(value(host, "UPSShutdownAtLevel"), 40);
    // Disabling haltlevel must not touch the other thresholds.
    EXPECT_EQ(enabled(host, "UPSShutdownAfterMinutes"), true);
    EXPECT_EQ(value(host, "UPSShutdownAfterMinutes"), 7);
}

TEST_F(PmsetTool, BadArgumentsGetTheUsageAndStatusOne) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"-u", "haltlevel", "abc"},
                                                 {"-u", "haltlevel", "-5"},
                                                 {"-x", "haltlevel", "5"},
                                                 {"-u", "autorestart", "1", "extra"}}) {
        std::string err;
        EXPECT_EQ(pmset(args, &err), 1) << ::testing::PrintToString(args);
        // Checks that stderr begins with the usage text.
        EXPECT_EQ(err.rfind("usage: pmset", 0), 0u) << err;
    }
    // Parsing fails before any file is opened, so not even the preference directory is created.
    EXPECT_FALSE(std::filesystem::exists(paths::pm_prefs_dir()));
}

TEST_F(PmsetTool, AFileItCannotReadIsLeftAloneAndFails) {
    // The directory must exist before the unreadable file can be written into it.
    ASSERT_TRUE(prefs::make_prefs_directory(host_file()));
    ASSERT_TRUE(fs::write_file_atomically(host_file(), "garbage", 0644));
    std::string err;
    EXPECT_EQ(pmset({"-u", "haltlevel", "40"}, &err), 1);
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
    std::string text;
    ASSERT_TRUE(fs::read_file(host_file(), text, 1 << 16));
    // The failed run must not have rewritten the file.
    EXPECT_EQ(text, "garbage");
}

TEST_F(PmsetTool, WithoutAHostIdOnlyTheSystemWideRequestWorks) {
    std::filesystem::remove(root_.file("/etc/machine-id"));
    std::string err;
    EXPECT_EQ(pmset({"-u", "haltlevel", "40"}, &err), 1);
    EXPECT_NE(err.find("no host id"), std::string::npos) << err;
    // autorestart goes to the system-wide file, which needs no host id.
    EXPECT_EQ(pmset({"-u", "autorestart", "0"}), 0);
    EXPECT_EQ(number(open(paths::pm_prefs()), "UPS Power", "Automatic Restart On Power Loss"), 0);
}

}  // namespace
}  // namespace valmon::pmset
