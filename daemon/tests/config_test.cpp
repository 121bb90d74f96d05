/*
 * Tests how the daemon's configuration file is read and written through restore_daemon_settings,
 * store_daemon_settings and reload_daemon_settings. ConfigFileTest resets alone mode and the
 * shared daemon_setting around each test. Its helpers write a file, read it back, or run a
 * read-then-store cycle. Two parameterised suites map file lines to settings and settings back to
 * file lines. The other tests cover how a rewrite keeps the administrator's own lines, file and
 * directory modes, the size limit, a crash during a rewrite, and alone mode, in which no file is
 * touched.
 */
#include "daemon/src/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "daemon/src/run_mode.h"
#include "platform/paths/paths.h"
#include "tests/support/scoped_root.h"

namespace valmond {
namespace {

namespace stdfs = std::filesystem;
using valmon::daemon_config;

// Written only when a new file is created; an existing empty file gets the blocks below but not
// this header.
constexpr const char* kHeader =
    R"(#
# valmond configuration file
#
)";

// One commented block per file key, each after a blank line, holding default values. ups-delay-off
// is in seconds, so the default of 3 minutes is written as 180. A rewrite appends only the blocks
// whose key the file does not already hold.
constexpr const char* kDefaultBlocks = R"(
# Turn UPS alarm on or off.
# The allowed options are yes and no. Default is yes.
enable-alarm = yes

# Turn UPS alarm on only computer on.
# The allowed options are yes and no. Default is no.
enable-alarm-only-os-on = no

# Daemon will turn UPS power off once it ask system shutdown cause by a power
# event. Allowed options are yes and no. Default is yes.
turn-ups-off = yes

# A delay time in seconds to turn UPS power off after system shutdown cause by
# a power event. The allowed range is 0 ~ 600. Default is 300 sec.(3 min.)
ups-delay-off = 180

# Turn UPS alarm mute after system shutdown cause by a power event.
# The allowed options are yes and no. Default is no.
mute-after-os-off = no

# Allow turn UPS on automatically when power restore.
# The allowed options are yes and no. Default is yes.
auto-turn-ups-on = yes

# Allow force UPS reboot when power restore in shutdown procedure.
# The allowed options are yes and no. Default is yes.
force-ups-offon = yes
)";

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_alone_mode(false);
        // A value-initialised daemon_config is what these tests compare against as the defaults
        // outside alone mode.
        daemon_setting = daemon_config{};
    }
    void TearDown() override {
        set_alone_mode(false);
        daemon_setting = daemon_config{};
    }

    // The directory is created first because ofstream cannot create it. Binary mode keeps "\r\n"
    // bytes exactly as given, so the tests see how the reader treats them.
    static void write_config(const std::string& text) {
        stdfs::create_directories(valmon::paths::config_dir());
        std::ofstream{valmon::paths::config_file(), std::ios::binary} << text;
    }
    static std::string read_config() {
        std::ifstream in{valmon::paths::config_file(), std::ios::binary};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Reads into a freshly defaulted config, so each case compares defaults plus only what the
    // file sets.
    static daemon_config restored_from(const std::string& text) {
        write_config(text);
        daemon_config setting;
        restore_daemon_settings(setting);
        return setting;
    }
    // What the administrator's file becomes after the daemon reads it and rewrites it unchanged.
    static std::string rewritten(const std::string& text) {
        write_config(text);
        restore_daemon_settings(daemon_setting);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. A failed store still returns whatever the file holds.
        EXPECT_TRUE(store_daemon_settings(daemon_setting));
        return read_config();
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // results compare directly with values such as 0644.
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    valmon::test_support::ScopedRoot root_{"valcfg", {"/etc"}};
};

// Without a file, restoring returns the alarm to its default. In alone mode, setting_init differs
// from the normal defaults only by hiding the shut-down-the-OS option.
TEST_F(ConfigFileTest, DefaultsFollowTheRunMode) {
    daemon_config setting;
    setting.alarm = valmon::ALARM_OFF;
    restore_daemon_settings(setting);
    EXPECT_EQ(setting, daemon_config{});

    set_alone_mode(true);
    setting_init(setting);
    daemon_config alone;
    alone.show_shutdown_os_option = false;
    EXPECT_EQ(setting, alone);
}

// name becomes the gtest parameter name through the lambda at the end of the instantiation, so it
// must be unique and made of identifier characters.
struct ConfigReadCase {
    const char* name;
    const char* text;
    daemon_config expected;
};

class ConfigReadTest : public ConfigFileTest,
                       public ::testing::WithParamInterface<ConfigReadCase> {};

TEST_P(ConfigReadTest, FileGivesSettings) {
    EXPECT_EQ(restored_from(GetParam().text), GetParam().expected) << GetParam().text;
}

// The delay is kept in whole minutes. The reader divides the file's seconds by 60, dropping the
// remainder, and clamps the result to 0 through 10. So 45 gives 0, 599 gives 9 and 900 gives 10.
// 4294967396 is 2^32 plus 100, which would wrap to 100 seconds, 1 minute, in 32 bits, but it also
// gives 10. A leading "+" is accepted and text after the digits is ignored, so "+240 seconds"
// gives 4.
daemon_config with_delay(int minutes) {
    daemon_config c;
    c.off_delay_in_shutdown = minutes;
    return c;
}
// enable-alarm = yes selects ALARM_ON, and enable-alarm-only-os-on = yes selects
// ALARM_ON_SOMETIME. Of the two keys, the later line wins, while "no" for the second key changes
// nothing.
daemon_config with_alarm(int alarm) {
    daemon_config c;
    c.alarm = alarm;
    return c;
}
daemon_config without_turn_off() {
    daemon_config c;
    c.auto_off_in_shutdown = false;
    return c;
}
daemon_config all_switches_flipped() {
    daemon_config c;
    c.auto_off_in_shutdown = false;
    c.mute_in_shutdown = true;
    c.auto_restart = false;
    c.force_reboot = false;
    return c;
}

// Switches accept only lowercase yes, no, on and off, and keys are case-sensitive. A line with a
// trailing remark or without "=" is ignored. Spaces, tabs and a final "\r" around the key and
// value are trimmed. When the same key repeats, the first valid line wins, and an invalid earlier
// line, such as "abc", lets a later valid one apply.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigReadTest,
    ::testing::Values(
        ConfigReadCase{"DelayDropsPartMinutes", "ups-delay-off = 45\n", with_delay(0)},
        ConfigReadCase{"DelayRoundsDown", "ups-delay-off = 599\n", with_delay(9)},
        ConfigReadCase{"DelayClampsHigh", "ups-delay-off = 900\n", with_delay(10)},
        ConfigReadCase{"DelayClampsNegative", "ups-delay-off = -5\n", with_delay(0)},
        ConfigReadCase{"DelaySaturatesInsteadOfWrapping", "ups-delay-off = 4294967396\n",
                       with_delay(10)},
        ConfigReadCase{"DelayHugeNegative", "ups-delay-off = -99999999999999999999999\n",
                       with_delay(0)},
        ConfigReadCase{"DelayIgnoresWhatFollowsTheDigits", "ups-delay-off = +240 seconds\n",
                       with_delay(4)},
        ConfigReadCase{"DelayInvalidThenValid", "ups-delay-off = abc\nups-delay-off = 120\n",
                       with_delay(2)},
        ConfigReadCase{"DelayEmpty", "ups-delay-off =\nups-delay-off = -\n", daemon_config{}},
        ConfigReadCase{"SwitchesYesNoOnOff",
                       "turn-ups-off = no\nmute-after-os-off = on\nauto-turn-ups-on = off\n"
                       "force-ups-offon = no\n",
                       all_switches_flipped()},
        ConfigReadCase{"SwitchIsCaseSensitive", "enable-alarm = Yes\nenable-alarm = NO\n",
                       daemon_config{}},
        ConfigReadCase{"KeyIsCaseSensitive", "Turn-ups-off = no\n", daemon_config{}},
        ConfigReadCase{"NoTrailingComments", "turn-ups-off = no # remark\n", daemon_config{}},
        ConfigReadCase{"CommentedOut", "  # turn-ups-off = no\n", daemon_config{}},
        ConfigReadCase{"NoEqualsSign", "turn-ups-off no\n", daemon_config{}},
        ConfigReadCase{"WhiteSpaceAroundKeyAndValue", "\t turn-ups-off \t=\t no \t\r\n",
                       without_turn_off()},
        ConfigReadCase{"LastLineWithoutNewline", "turn-ups-off = no", without_turn_off()},
        ConfigReadCase{"FirstValidOccurrenceWins", "turn-ups-off = no\nturn-ups-off = yes\n",
                       without_turn_off()},
        ConfigReadCase{"AlarmOff", "enable-alarm = no\n", with_alarm(valmon::ALARM_OFF)},
        ConfigReadCase{"AlarmOnlyOsOnNoChangesNothing",
                       "enable-alarm = off\nenable-alarm-only-os-on = no\n",
                       with_alarm(valmon::ALARM_OFF)},
        ConfigReadCase{"AlarmKeysLaterDecidesOn",
                       "enable-alarm-only-os-on = yes\nenable-alarm = yes\n",
                       with_alarm(valmon::ALARM_ON)},
        ConfigReadCase{"AlarmKeysLaterDecidesSometime",
                       "enable-alarm = yes\nenable-alarm-only-os-on = yes\n",
                       with_alarm(valmon::ALARM_ON_SOMETIME)}),
    [](const auto& info) { return std::string{info.param.name}; });

// line1 and line2 must appear in the stored file as whole lines. read_back is what restoring then
// yields, which can differ from setting.
struct ConfigWriteCase {
    const char* name;
    daemon_config setting;
    const char* line1;
    const char* line2;
    daemon_config read_back;
};

class ConfigWriteTest : public ConfigFileTest,
                        public ::testing::WithParamInterface<ConfigWriteCase> {};

TEST_P(ConfigWriteTest, SettingIsWrittenAndReadBack) {
    daemon_setting = GetParam().setting;
    ASSERT_TRUE(store_daemon_settings(daemon_setting));
    const std::string text = read_config();
    // Wrapping the line in line breaks makes it match a whole line only, so "ups-delay-off = 1800"
    // cannot match inside a longer line.
    EXPECT_NE(text.find(std::string{"\n"} + GetParam().line1 + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string{"\n"} + GetParam().line2 + "\n"), std::string::npos) << text;
    daemon_config setting;
    restore_daemon_settings(setting);
    EXPECT_EQ(setting, GetParam().read_back);
}

// ALARM_MUTE has no file form and is written like ALARM_ON, so it reads back as ALARM_ON. Delays
// are written as minutes times 60, so 30 becomes 1800.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigWriteTest,
    ::testing::Values(ConfigWriteCase{"AlarmOff", with_alarm(valmon::ALARM_OFF),
                                      "enable-alarm = no", "enable-alarm-only-os-on = no",
                                      with_alarm(valmon::ALARM_OFF)},
                      ConfigWriteCase{"AlarmMuteReadsBackOn", with_alarm(valmon::ALARM_MUTE),
                                      "enable-alarm = yes", "enable-alarm-only-os-on = no",
                                      with_alarm(valmon::ALARM_ON)},
                      ConfigWriteCase{"AlarmSometime", with_alarm(valmon::ALARM_ON_SOMETIME),
                                      "enable-alarm = yes", "enable-alarm-only-os-on = yes",
                                      with_alarm(valmon::ALARM_ON_SOMETIME)},
                      // The clamp applies on reading only.
                      ConfigWriteCase{"LongDelayClampedOnReading", with_delay(30),
                                      "ups-delay-off = 1800", "turn-ups-off = yes", with_delay(10)},
                      ConfigWriteCase{"ZeroDelay", with_delay(0), "ups-delay-off = 0",
                                      "turn-ups-off = yes", with_delay(0)},
                      ConfigWriteCase{"Switches", all_switches_flipped(), "turn-ups-off = no",
                                      "mute-after-os-off = yes", all_switches_flipped()}),
    [](const auto& info) { return std::string{info.param.name}; });

// With no file present, the store writes the header and every default block, and the file is left
// with mode 0644.
TEST_F(ConfigFileTest, NewFileHasHeaderAndAllBlocks) {
    ASSERT_TRUE(store_daemon_settings(daemon_setting));
    EXPECT_EQ(read_config(), std::string{kHeader} + kDefaultBlocks);
    EXPECT_EQ(mode_of(valmon::paths::config_file()), 0644u);
}

TEST_F(ConfigFileTest, EmptyFileGetsBlocksWithoutHeader) {
    EXPECT_EQ(rewritten(""), kDefaultBlocks);
}

TEST_F(ConfigFileTest, RewriteKeepsTheAdministratorsLines) {
    const std::string in =
        "# my UPS\r\n"
        "\n"
        "   \n"
        "turn-ups-off = no # remark\n"
        "  ups-delay-off\t=  900  \n"
        "backup-host = nas\n"
        "no equals sign here\n"
        "ups-delay-off = 60\n"
        "Enable-Alarm = no\n"
        "force-ups-offon = off";
    // Expected result: "\r\n" becomes "\n" and a line of only spaces becomes empty. The first
    // valid or invalid occurrence of a known key is rewritten as "key = value" from the setting in
    // force, so the remarked turn-ups-off line becomes the default yes and 900 becomes 600. The
    // second ups-delay-off line, unknown keys, the differently cased key and the line without "="
    // are kept as they were. The last line gains a line break, and blocks follow for the four keys
    // the file lacks.
    const std::string out =
        "# my UPS\n"
        "\n"
        "\n"
        "turn-ups-off = yes\n"
        "ups-delay-off = 600\n"
        "backup-host = nas\n"
        "no equals sign here\n"
        "ups-delay-off = 60\n"
        "Enable-Alarm = no\n"
        "force-ups-offon = no\n"
        "\n"
        "# Turn UPS alarm on or off.\n"
        "# The allowed options are yes and no. Default is yes.\n"
        "enable-alarm = yes\n"
        "\n"
        "# Turn UPS alarm on only computer on.\n"
        "# The allowed options are yes and no. Default is no.\n"
        "enable-alarm-only-os-on = no\n"
        "\n"
        "# Turn UPS alarm mute after system shutdown cause by a power event.\n"
        "# The allowed options are yes and no. Default is no.\n"
        "mute-after-os-off = no\n"
        "\n"
        "# Allow turn UPS on automatically when power restore.\n"
        "# The allowed options are yes and no. Default is yes.\n"
        "auto-turn-ups-on = yes\n";
    EXPECT_EQ(rewritten(in), out);
    // A second rewrite changes nothing.
    EXPECT_EQ(rewritten(out), out);
}

// The file alone reads as ALARM_ON_SOMETIME. The rewrite must put enable-alarm before the existing
// line; appended after it, enable-alarm would be the later key and turn the setting into ALARM_ON.
// rfind at position 0 checks that the output starts with both lines.
TEST_F(ConfigFileTest, SometimeAlarmSurvivesRewriteOfAFileWithOnlyTheSecondKey) {
    const std::string out = rewritten("enable-alarm-only-os-on = yes\n");
    EXPECT_EQ(out.rfind("enable-alarm = yes\nenable-alarm-only-os-on = yes\n", 0), 0u) << out;
    daemon_config setting;
    restore_daemon_settings(setting);
    EXPECT_EQ(setting.alarm, valmon::ALARM_ON_SOMETIME);
}

TEST_F(ConfigFileTest, LongLinesAreWholeLines) {
    const std::string comment = "# " + std::string(998, 'c');
    // Cut after 255 characters, the tail would read as a setting.
    const std::string long_line = std::string(255, 'x') + "turn-ups-off = no";
    const std::string in = comment + "\n" + long_line + "\n";
    // Read as one line, the key part is 255 x's followed by turn-ups-off, which is no known key,
    // so the settings stay at their defaults. The rewrite keeps both lines and appends every
    // block.
    EXPECT_EQ(restored_from(in), daemon_config{});
    EXPECT_EQ(rewritten(in), in + kDefaultBlocks);
}

TEST_F(ConfigFileTest, ReloadKeepsThePreferenceSettings) {
    write_config("turn-ups-off = no\n");
    daemon_config setting;
    setting.alarm = valmon::ALARM_OFF;
    setting.auto_startup_os = false;
    setting.hibernate_in_sleep = true;
    setting.low_battery_shutdown_os = true;
    setting.low_battery_shutdown_os_threshold = 50;
    setting.power_outage_shutdown_os = true;
    setting.power_outage_shutdown_os_threshold = 5;
    setting.low_runtime_shutdown_os = true;
    setting.low_runtime_shutdown_os_threshold = 7;

    // Reloading applies only the keys the file can hold: a key missing from the file goes back to
    // its default, so the alarm returns to ALARM_ON. Fields with no file key, such as the
    // thresholds, keep their values.
    reload_daemon_settings(setting);

    daemon_config expected = setting;
    expected.alarm = valmon::ALARM_ON;
    expected.auto_off_in_shutdown = false;
    EXPECT_EQ(setting, expected);
}

TEST_F(ConfigFileTest, CreatesTheDirectoryWithItsOwnMode) {
    // A umask of 077 would give 0700 and 0600 if the code relied on it. The umask is restored
    // right after the store, before any ASSERT can leave the test early.
    const mode_t old_mask = ::umask(077);
    const bool stored = store_daemon_settings(daemon_setting);
    ::umask(old_mask);
    ASSERT_TRUE(stored);
    EXPECT_EQ(mode_of(valmon::paths::config_dir()), 0755u);
    EXPECT_EQ(mode_of(valmon::paths::config_file()), 0644u);
}

// With the parent of the configuration directory removed, the store fails and does not recreate
// that parent.
TEST_F(ConfigFileTest, CreatesOnlyTheLastDirectory) {
    stdfs::remove(root_.file("/etc"));
    EXPECT_FALSE(store_daemon_settings(daemon_setting));
    EXPECT_FALSE(stdfs::exists(root_.file("/etc")));
}

TEST_F(ConfigFileTest, OversizedFileIsNeitherAppliedNorReplaced) {
    // The file is just over 1 MiB. It is neither read, so even its valid first line is ignored,
    // nor overwritten by a store.
    const std::string in = "turn-ups-off = no\n# " + std::string(1 << 20, 'p') + "\n";
    EXPECT_EQ(restored_from(in), daemon_config{});
    EXPECT_FALSE(store_daemon_settings(daemon_setting));
    EXPECT_EQ(read_config(), in);
}

TEST_F(ConfigFileTest, CrashDuringRewriteLeavesTheOldFile) {
    // The rewrite must copy the 500000-character comment, more than the child's 64 KiB file size
    // limit allows. The child is killed partway through the write, and the parent then finds the
    // original file untouched.
    const std::string in = "turn-ups-off = no\n# " + std::string(500 * 1000, 'p') + "\n";
    write_config(in);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips gtest's cleanup in the child. Reaching it means no signal came, which fails
        // the WIFSIGNALED check.
        store_daemon_settings(daemon_setting);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_config(), in);
}

TEST_F(ConfigFileTest, AloneModeTouchesNoFile) {
    // In alone mode, a store reports success but creates nothing. A restore ignores an existing
    // file and applies the alone defaults, and a later store leaves the file as it was.
    set_alone_mode(true);
    daemon_setting.auto_off_in_shutdown = false;
    EXPECT_TRUE(store_daemon_settings(daemon_setting));
    EXPECT_FALSE(stdfs::exists(valmon::paths::config_dir()));

    write_config("turn-ups-off = no\n");
    daemon_config setting;
    restore_daemon_settings(setting);
    EXPECT_TRUE(setting.auto_off_in_shutdown);
    EXPECT_FALSE(setting.show_shutdown_os_option);
    EXPECT_TRUE(store_daemon_settings(daemon_setting));
    EXPECT_EQ(read_config(), "turn-ups-off = no\n");
}

}  // namespace
}  // namespace valmond
