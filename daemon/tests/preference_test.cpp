/*
 * Drives the daemon's energy-saver preference handling against a system-wide file and a per-host
 * file under a test service root, then checks both the files and the shared daemon_setting. The
 * small builders below make Plist dictionaries from pairs of key and factory. The fixture's put
 * helper writes and commits one top-level entry at a time. The tests cover creating defaults,
 * keeping existing entries, threshold correction, change notices handled only when serve() runs
 * the loop, the thirty-second re-sync timer, a missing host id, an unreadable file and alone mode.
 */
#include "daemon/src/preference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "daemon/tests/service_root.h"
#include "platform/fs/atomic_file.h"
#include "platform/prefs/pm_keys.h"

namespace valmond::testing {
namespace {

using valmon::daemon_config;
using valmon::plist::Node;
using valmon::plist::Plist;
using valmon::prefs::Preferences;

// Each value comes from calling its factory as the entry is set, so one factory such as
// boolean(true) can be reused for several entries and cases.
Plist dict(std::initializer_list<std::pair<const char*, std::function<Plist()>>> entries) {
    Plist d = Plist::new_dict();
    for (const auto& [key, make] : entries) {
        d.node().set(key, make());
    }
    return d;
}
std::function<Plist()> integer(std::int64_t v) {
    return [v] { return Plist::new_integer(v); };
}
std::function<Plist()> boolean(bool v) {
    return [v] { return valmon::prefs::new_boolean(v); };
}
std::function<Plist()> text(const char* v) {
    return [v] { return Plist::new_string(v); };
}
// Captures by copy because the returned factory outlives the call; it yields a dictionary with an
// Enabled entry made by the given factory and an integer Value.
std::function<Plist()> threshold(std::function<Plist()> enabled, std::int64_t value) {
    return [=] { return dict({{"Enabled", enabled}, {"Value", integer(value)}}); };
}

class EnergySaverPrefs : public ServiceRoot {
protected:
    // Replaces the top-level entries named, keeping the others.
    static void put(const std::string& path, const char* key, Plist value) {
        // A failing ASSERT_TRUE here returns from this helper only; the calling test goes on, and
        // its later expectations report the outcome.
        auto prefs = *Preferences::open(path);
        prefs.set(key, std::move(value));
        ASSERT_TRUE(prefs.commit());
    }
    // Both return an optional, so EXPECT_EQ against a plain value also fails when the reader gives
    // no value.
    static std::optional<std::int32_t> number(Node n) { return valmon::prefs::int32_value(n); }
    static std::optional<bool> flag(Node n) { return valmon::prefs::boolean_value(n); }
    // A per-host file as the system would have it, with the given thresholds.
    static void host_file_with(Plist thresholds) {
        put(host_prefs(), "AC Power", dict({{"Hibernate Mode", integer(0)}}));
        put(host_prefs(), "UPS Power", dict({{"Hibernate Mode", integer(0)}}));
        put(host_prefs(), "UPSDefaultThresholds", std::move(thresholds));
    }
};

TEST_F(EnergySaverPrefs, AFreshSystemGetsTheDefaults) {
    // With no files in place yet, initialisation is expected to create both files with defaults
    // and read them into daemon_setting.
    init_perference();

    const auto system = open_prefs(valmon::paths::pm_prefs());
    // The restart default differs by section: an integer 0 under UPS Power and a boolean false
    // under AC Power.
    EXPECT_EQ(number(system.dictionary("UPS Power").get("Automatic Restart On Power Loss")), 0);
    EXPECT_EQ(flag(system.dictionary("AC Power").get("Automatic Restart On Power Loss")), false);

    const auto host = open_prefs(host_prefs());
    EXPECT_EQ(number(host.dictionary("UPS Power").get("Hibernate Mode")), 0);
    EXPECT_EQ(number(host.dictionary("AC Power").get("Hibernate Mode")), 0);
    // Every threshold entry starts disabled with a Value of 1.
    for (const std::string_view entry : valmon::prefs::kThresholdEntries) {
        const Node values = host.dictionary("UPSDefaultThresholds").get(std::string{entry});
        EXPECT_EQ(flag(values.get("Enabled")), false) << entry;
        EXPECT_EQ(number(values.get("Value")), 1) << entry;
    }

    // After the defaults are read back, only these two fields differ from a default-constructed
    // daemon_config.
    daemon_config expected;
    expected.auto_startup_os = false;
    expected.low_battery_shutdown_os_threshold = 1;
    EXPECT_EQ(daemon_setting, expected);
    EXPECT_TRUE(logged("\tcreateEnergySaverPerference : true\n"));
    EXPECT_TRUE(logged("\tcreateEnergySaverPerferenceForUUID : true\n"));
}

TEST_F(EnergySaverPrefs, OnlyMissingEntriesAreAdded) {
    // Entries already present, including a key the daemon does not know, must survive
    // initialisation unchanged.
    put(valmon::paths::pm_prefs(), "UPS Power",
        dict({{"Automatic Restart On Power Loss", boolean(true)}, {"Custom", integer(7)}}));
    put(host_prefs(), "UPS Power", dict({{"Hibernate Mode", integer(25)}}));
    put(host_prefs(), "UPSDefaultThresholds",
        dict({{"UPSShutdownAtLevel", threshold(boolean(true), 40)}}));

    init_perference();

    const auto system = open_prefs(valmon::paths::pm_prefs());
    EXPECT_EQ(flag(system.dictionary("UPS Power").get("Automatic Restart On Power Loss")), true);
    EXPECT_EQ(number(system.dictionary("UPS Power").get("Custom")), 7);
    EXPECT_TRUE(system.dictionary("AC Power"));
    const auto host = open_prefs(host_prefs());
    EXPECT_EQ(number(host.dictionary("UPS Power").get("Hibernate Mode")), 25);
    EXPECT_TRUE(host.dictionary("AC Power"));
    // The thresholds dictionary is the administrator's: nothing added to it.
    EXPECT_FALSE(host.dictionary("UPSDefaultThresholds").get("UPSShutdownAfterMinutes"));

    // Values come from the kept entries: Hibernate Mode 25 turns hibernation on, and the level 40
    // is read unchanged, as 45 is in the clamping table below.
    EXPECT_TRUE(daemon_setting.auto_startup_os);
    EXPECT_TRUE(daemon_setting.hibernate_in_sleep);
    EXPECT_TRUE(daemon_setting.low_battery_shutdown_os);
    EXPECT_EQ(daemon_setting.low_battery_shutdown_os_threshold, 40);
    // The missing UPSShutdownAfterMinutes entry is logged, not created.
    EXPECT_TRUE(
        logged("\trestoreEnergySaverPerferenceForUUID - shutdown_after_minutes_ref : NULL\n"));
}

TEST_F(EnergySaverPrefs, ThresholdsAreClampedOnReadingAndOnlyZeroIsRewritten) {
    // Each row gives the planted Enabled factory and Value, the flag and threshold expected in
    // daemon_setting, and the Value expected in the file afterwards.
    const struct {
        const char* entry;
        std::function<Plist()> enabled;
        std::int64_t value;
        bool read_enabled;
        int read_value;
        std::int64_t file_value;
    } cases[] = {
        {"UPSShutdownAtLevel", boolean(true), 0, true, 1, 1},
        {"UPSShutdownAtLevel", boolean(true), 3, true, 5, 3},
        {"UPSShutdownAtLevel", boolean(true), 42, true, 45, 42},
        {"UPSShutdownAtLevel", boolean(true), 45, true, 45, 45},
        {"UPSShutdownAtLevel", boolean(true), 95, true, 90, 95},
        {"UPSShutdownAfterMinutes", integer(2), 15, true, 10, 15},
        {"UPSShutdownAfterMinutes", integer(-1), -2, false, 1, -2},
        {"UPSShutdownAtMinutesLeft", text("yes"), 0, false, 1, 1},
        {"UPSShutdownAtMinutesLeft", boolean(true), 4, true, 4, 4},
    };
    // Maps a threshold entry to the daemon_setting flag and threshold it is read into; any other
    // name falls to the minutes-left pair.
    const auto fields = [](std::string_view entry) -> std::pair<bool*, std::int32_t*> {
        if (entry == "UPSShutdownAtLevel") {
            return {&daemon_setting.low_battery_shutdown_os,
                    &daemon_setting.low_battery_shutdown_os_threshold};
        }
        if (entry == "UPSShutdownAfterMinutes") {
            return {&daemon_setting.power_outage_shutdown_os,
                    &daemon_setting.power_outage_shutdown_os_threshold};
        }
        return {&daemon_setting.low_runtime_shutdown_os,
                &daemon_setting.low_runtime_shutdown_os_threshold};
    };
    // Traced through the rows: level 3 reads as 5, 42 as 45 and 95 as 90; 15 minutes after loss
    // reads as 10; an integer Enabled of 2 counts as on and -1 as off, a string as off; -2 reads
    // as 1 but stays in the file; only a zero Value is written back, as 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.entry} + " " + std::to_string(c.value));
        // Resets daemon_setting so every row starts from the same state.
        setting_init(daemon_setting);
        const auto [enabled, value] = fields(c.entry);
        *enabled = !c.read_enabled;
        host_file_with(dict({{c.entry, threshold(c.enabled, c.value)}}));

        // Reading runs before correcting, and the file check then sees what the correction step
        // left.
        EXPECT_TRUE(restoreEnergySaverPerferenceForUUID());
        EXPECT_TRUE(correctUPSThresholdPerference());
        EXPECT_EQ(*enabled, c.read_enabled);
        EXPECT_EQ(*value, c.read_value);
        const auto host = open_prefs(host_prefs());
        EXPECT_EQ(number(host.dictionary("UPSDefaultThresholds").get(c.entry).get("Value")),
                  c.file_value);
    }
}

TEST_F(EnergySaverPrefs, RestartAfterPowerLossByType) {
    // An empty AC Power section is in place before the rows, which vary only UPS Power.
    put(valmon::paths::pm_prefs(), "AC Power", dict({}));
    const struct {
        std::function<Plist()> value;  // nullptr: the key is missing
        bool before;
        bool after;
    } cases[] = {
        {boolean(true), false, true}, {integer(0), true, false}, {integer(3), false, true},
        {text("on"), false, false},  // another type leaves the setting alone
        {text("on"), true, true},     {nullptr, true, false},
    };
    // Rows show a boolean taken as is, an integer 3 read as true and 0 as false, a string leaving
    // the prior value, and a missing key turning restart off.
    for (const auto& c : cases) {
        daemon_setting.auto_startup_os = c.before;
        put(valmon::paths::pm_prefs(), "UPS Power",
            c.value ? dict({{"Automatic Restart On Power Loss", c.value}}) : dict({}));
        EXPECT_TRUE(restoreEnergySaverPerference());
        EXPECT_EQ(daemon_setting.auto_startup_os, c.after);
    }
    // The missing-key row is also logged as a failed read.
    EXPECT_TRUE(logged("\tauto restart on power loss - read fail : false\n"));
}

TEST_F(EnergySaverPrefs, AChangeToEitherFileReachesTheSettingsOnTheLoop) {
    // The first serve() and clear_log() leave only the log lines that the writes below cause.
    init_perference();
    serve();
    clear_log();

    put(host_prefs(), "UPSDefaultThresholds",
        dict({{"UPSShutdownAtLevel", threshold(boolean(true), 20)},
              {"UPSShutdownAfterMinutes", threshold(boolean(true), 0)},
              {"UPSShutdownAtMinutesLeft", threshold(boolean(false), 1)}}));
    // Writing the file alone does not change the settings; the notice is handled only when serve()
    // runs the loop.
    EXPECT_FALSE(daemon_setting.low_battery_shutdown_os);
    serve();
    EXPECT_TRUE(daemon_setting.low_battery_shutdown_os);
    EXPECT_EQ(daemon_setting.low_battery_shutdown_os_threshold, 20);
    EXPECT_TRUE(daemon_setting.power_outage_shutdown_os);
    // The zero minutes are read as 1, the corrected value.
    EXPECT_EQ(daemon_setting.power_outage_shutdown_os_threshold, 1);
    EXPECT_TRUE(logged("\tenergy_saver_preferences_callback_for_uuid : in\n"));
    EXPECT_TRUE(logged(
        "\tenergy_saver_preferences_callback_for_uuid kSCPreferencesNotificationCommit : in\n"));
    // The 0 was corrected in the file; reading that correction changes nothing more.
    const auto host = open_prefs(host_prefs());
    EXPECT_EQ(
        number(host.dictionary("UPSDefaultThresholds").get("UPSShutdownAfterMinutes").get("Value")),
        1);

    // A change to the system-wide file comes through its own callback; integer 1 turns restart on.
    put(valmon::paths::pm_prefs(), "UPS Power",
        dict({{"Automatic Restart On Power Loss", integer(1)}}));
    serve();
    EXPECT_TRUE(daemon_setting.auto_startup_os);
    EXPECT_TRUE(
        logged("\tenergy_saver_preferences_callback kSCPreferencesNotificationCommit : in\n"));

    // Once the watching has ended, only the re-sync reads the files.
    perference_cleanup();
    perference_cleanup();
    put(valmon::paths::pm_prefs(), "UPS Power",
        dict({{"Automatic Restart On Power Loss", integer(0)}}));
    serve();
    // The file now says 0, but with no watching and no timer the setting stays on.
    EXPECT_TRUE(daemon_setting.auto_startup_os);
}

TEST_F(EnergySaverPrefs, TheResyncEveryThirtySeconds) {
    init_perference();
    perference_cleanup();  // no notices: the timer alone
    start_timertask(TIMER_MONITOR_PLIST_EVENT, 30.0);

    // Two writes before the timer fires: a new hibernate mode in the host file, and a UPS Power
    // entry that is a string instead of a dictionary.
    put(host_prefs(), "UPS Power", dict({{"Hibernate Mode", integer(25)}}));
    put(valmon::paths::pm_prefs(), "UPS Power", Plist::new_string("broken"));
    // Nothing changes before the thirtieth second; one more second fires the re-sync.
    advance(std::chrono::seconds{29});
    EXPECT_FALSE(daemon_setting.hibernate_in_sleep);
    advance(std::chrono::seconds{1});
    EXPECT_TRUE(daemon_setting.hibernate_in_sleep);
    // An entry that is no dictionary is replaced by the default, and read.
    const auto system = open_prefs(valmon::paths::pm_prefs());
    EXPECT_EQ(number(system.dictionary("UPS Power").get("Automatic Restart On Power Loss")), 0);
    EXPECT_FALSE(daemon_setting.auto_startup_os);

    put(host_prefs(), "UPS Power", dict({{"Hibernate Mode", integer(0)}}));
    // The timer repeats: thirty seconds later, the reset hibernate mode is read as off.
    advance(std::chrono::seconds{30});
    EXPECT_FALSE(daemon_setting.hibernate_in_sleep);
}

TEST_F(EnergySaverPrefs, WithoutAHostIdThePerHostStepsAreSkipped) {
    // With the machine id removed, initialisation must leave exactly one file in the prefs
    // directory, the system-wide one.
    std::filesystem::remove(root_.file("/etc/machine-id"));
    init_perference();
    EXPECT_TRUE(std::filesystem::exists(valmon::paths::pm_prefs()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(valmon::paths::pm_prefs_dir()),
                            std::filesystem::directory_iterator()),
              1);
    // Both per-host steps report failure, and no per-host log line is written.
    EXPECT_FALSE(restoreDefaultPlistUPSForUUID());
    EXPECT_FALSE(correctUPSThresholdPerference());
    for (const std::string& line : log_messages()) {
        EXPECT_EQ(line.find("ForUUID"), std::string::npos) << line;
    }
    // The system-wide defaults still apply: restart is off and every other field keeps its
    // default.
    daemon_config expected;
    expected.auto_startup_os = false;
    EXPECT_EQ(daemon_setting, expected);
}

TEST_F(EnergySaverPrefs, AFileThatCannotBeReadIsNeverWritten) {
    // Plants text that is not a plist; the daemon must replace it neither at start nor on the
    // timer callback.
    write_file(valmon::paths::pm_prefs(), "not a plist", 0644);
    init_perference();
    ontimer_monitor_plist_event_callback();
    std::string text;
    ASSERT_TRUE(valmon::fs::read_file(valmon::paths::pm_prefs(), text, 1 << 16));
    EXPECT_EQ(text, "not a plist");
    EXPECT_TRUE(logged("\trestoreDefaultPlistUPS - energy_saver_ref : false\n"));
    EXPECT_TRUE(logged("\tcreateEnergySaverPerference - energy_saver_ref : false\n"));
    // The defaults are not read either, so the restart flag is not turned off as it is on a fresh
    // system.
    EXPECT_TRUE(daemon_setting.auto_startup_os);
}

TEST_F(EnergySaverPrefs, AloneModeTouchesNothing) {
    set_alone_mode(true);
    // Settings start from their initial values so nothing left by another test shows through.
    setting_init(daemon_setting);
    init_perference();
    ontimer_monitor_plist_event_callback();
    EXPECT_FALSE(restoreDefaultPlistUPS());
    // Alone mode does not even create the prefs directory.
    EXPECT_FALSE(std::filesystem::exists(valmon::paths::pm_prefs_dir()));
}

}  // namespace
}  // namespace valmond::testing
