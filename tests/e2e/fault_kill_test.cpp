#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"

// The daemon killed outright while it replaces its files: each file must read afterwards and
// hold what one complete write put there, and the daemon must start on it and serve.
namespace valmon::e2e {
namespace {

using std::chrono::microseconds;

// A kill that comes `delay` after the last request was sent; the delay is what varies.
void kill_after(Valmond& daemon, microseconds delay) {
    std::this_thread::sleep_for(delay);
    daemon.kill_now();
}

// Which of the texts written in order the file holds, searched from `from` on: the file may
// hold the last write known complete or any one after it, nothing else.
std::optional<std::size_t> written_index(const std::optional<std::string>& file,
                                         const std::vector<std::string>& writes, std::size_t from) {
    for (std::size_t i = from; file && i < writes.size(); ++i) {
        if (writes[i] == *file) {
            return i;
        }
    }
    return std::nullopt;
}

class FaultKill : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may use the privileged socket";
        }
        ::signal(SIGPIPE, SIG_IGN);
        const unsigned seed = std::random_device{}();
        RecordProperty("seed", static_cast<int>(seed));
        random_.seed(seed);
    }

    microseconds random_delay(int max_us) {
        return microseconds{std::uniform_int_distribution<int>{0, max_us}(random_)};
    }
    // Within the whole span, or within its first quarter or sixteenth: the writes of a stop
    // come early in it.
    microseconds random_delay_within(microseconds span) {
        const int shift = 2 * std::uniform_int_distribution<int>{0, 2}(random_);
        return random_delay(static_cast<int>(span.count() >> shift));
    }

    TempRoot root_;
    Valmond daemon_{VALMOND_PATH};
    std::mt19937 random_;
};

TEST_F(FaultKill, SettingsAndScriptHoldOneWholeWriteAfterKillsMidWrite) {
    constexpr int kDelays = 10;  // off_delay_in_shutdown cycles through 1..10 minutes
    constexpr int kScripts = 8;
    constexpr int kRounds = 40;

    // Scripts of very different lengths, so that a write takes from one block to many.
    std::vector<std::string> scripts;
    for (int k = 0; k < kScripts; ++k) {
        std::string script = "#!/bin/sh\n# version " + std::to_string(k) + "\n";
        const std::size_t size = std::size_t{1} << (7 + 2 * (k % 5));  // 128 B .. 128 KiB
        while (script.size() < size) {
            script += "logger -t valmon line " + std::to_string(script.size()) + "\n";
        }
        scripts.push_back(script);
    }
    auto script_set = [&](int k) {
        return script_set_request(scripts[static_cast<std::size_t>(k)]);
    };

    // What the file holds after each value, learnt from writes that completed.
    ASSERT_TRUE(daemon_.start());
    std::vector<std::string> config_for(kDelays + 1);
    {
        SocketClient admin;
        ASSERT_TRUE(admin.connect(paths::privileged_socket()));
        for (int pass = 0; pass < 2; ++pass) {  // the first write makes the file's layout
            for (int value = 1; value <= kDelays; ++value) {
                ASSERT_TRUE(
                    admin.send("SETUP\noff_delay_in_shutdown=" + std::to_string(value) + "\n\n"));
                ASSERT_TRUE(admin.reply("SETUP\n").has_value());
                config_for[static_cast<std::size_t>(value)] =
                    file_text(paths::config_file()).value_or("");
            }
        }
        ASSERT_TRUE(admin.send(script_set(0)));
        ASSERT_EQ(admin.reply("SCRIPT_SET\n"), "SCRIPT_SET\nerror_id=1\n\n");
    }

    // Every write sent, in order; the index of the last one known to be on disk.
    std::vector<int> config_writes{kDelays};
    std::vector<std::string> config_texts{config_for[kDelays]};
    std::vector<std::string> script_texts{scripts[0]};
    std::size_t config_floor = 0;
    std::size_t script_floor = 0;
    int next_delay = 1;
    int next_script = 1;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            ASSERT_TRUE(daemon_.start());
            // It reads what the file holds.
            const auto config = exchange(paths::privileged_socket(), "CONFIG\n\n", "CONFIG\n");
            ASSERT_EQ(line_value(config, "off_delay_in_shutdown"),
                      std::to_string(config_writes[config_floor]));
        }
        // A burst of rewrites, in one write: setting changes with scripts between them.
        std::string burst;
        const int setups = 1 + round % 6;
        for (int i = 0; i < setups; ++i) {
            burst += "SETUP\noff_delay_in_shutdown=" + std::to_string(next_delay) + "\n\n";
            config_writes.push_back(next_delay);
            config_texts.push_back(config_for[static_cast<std::size_t>(next_delay)]);
            next_delay = next_delay % kDelays + 1;
            if (i % 2 == 0) {
                burst += script_set(next_script);
                script_texts.push_back(scripts[static_cast<std::size_t>(next_script)]);
                next_script = (next_script + 1) % kScripts;
            }
        }
        SocketClient admin;
        ASSERT_TRUE(admin.connect(paths::privileged_socket()));
        ASSERT_TRUE(admin.send(burst));
        // Killed at once, a little later, or after the first reply.
        switch (round % 3) {
            case 0:
                daemon_.kill_now();
                break;
            case 1:
                kill_after(daemon_, random_delay(4000));
                break;
            default:
                ASSERT_TRUE(admin.next_message().has_value());
                kill_after(daemon_, random_delay(2000));
                break;
        }

        const auto config_index =
            written_index(file_text(paths::config_file()), config_texts, config_floor);
        ASSERT_TRUE(config_index.has_value()) << "the configuration file holds no whole write";
        config_floor = *config_index;
        const auto script_index =
            written_index(file_text(paths::hook_script()), script_texts, script_floor);
        ASSERT_TRUE(script_index.has_value()) << "the hook script holds no whole write";
        script_floor = *script_index;
    }

    // Temporary files the kills left behind are never taken for the files themselves.
    const auto leftovers = files_named(paths::config_dir(), "valmond.conf.").size() +
                           files_named(paths::config_dir(), "valsys-shutdown.sh.").size();
    RecordProperty("temporary_files_left", static_cast<int>(leftovers));
    // A kill rarely lands inside a write's few microseconds; one that did would leave this.
    std::ofstream{paths::config_file() + ".k1LLed"} << "off_delay_in";
    ASSERT_TRUE(daemon_.start());
    const auto config = exchange(paths::privileged_socket(), "CONFIG\n\n", "CONFIG\n");
    EXPECT_EQ(line_value(config, "off_delay_in_shutdown"),
              std::to_string(config_writes[config_floor]));
    EXPECT_EQ(script_of(exchange(paths::privileged_socket(), "SCRIPT_GET\n\n", "SCRIPT_GET\n")),
              script_texts[script_floor]);
    EXPECT_TRUE(starts_with(status(), "STATUS\n"));
    // and takes away the temporary files of the writes the kills cut short.
    EXPECT_TRUE(files_named(paths::config_dir(), "valmond.conf.").empty());
    EXPECT_TRUE(files_named(paths::config_dir(), "valsys-shutdown.sh.").empty());
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

class FaultKillWithUps : public FaultKill {
protected:
    void SetUp() override {
        FaultKill::SetUp();
        if (IsSkipped()) {
            return;
        }
        const std::string dir = root_.file("/sim");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_TRUE(ups_.start(UPSSIM_PATH, PROFILE_PATH, dir));
        ASSERT_TRUE(ups_.draw(kMaxRatingWatts, 100));  // a short run stores energy
        ::setenv("VALMON_HID_SIM", dir.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VALMON_HID_SIM"); }

    // Started and talking to the UPS; the device cache is written on connection.
    void start_connected() {
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(status_shows("state=0"));
    }

    Upssim ups_;
};

TEST_F(FaultKillWithUps, HistoryAndDeviceCacheHoldOneWholeWriteAfterKillsMidStore) {
    constexpr int kRounds = 10;

    // A clean round: the cache's text, and how long connecting and stopping take, to aim the
    // kills.
    auto began = std::chrono::steady_clock::now();
    start_connected();
    const auto connect_time =
        std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - began);
    const auto reference_cache = file_text(paths::device_cache());
    ASSERT_TRUE(reference_cache.has_value());
    auto stored = stored_watt_hours();
    ASSERT_TRUE(stored.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds{200});  // so that the stop stores some
    began = std::chrono::steady_clock::now();
    ASSERT_TRUE(exited_cleanly(daemon_.stop()));
    const auto stop_time =
        std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - began);
    const auto after_clean_stop = stored_watt_hours();
    ASSERT_TRUE(after_clean_stop.has_value());
    EXPECT_GT(*after_clean_stop, *stored) << "the stop stored nothing";
    stored = after_clean_stop;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto round_began = std::chrono::steady_clock::now();
        if (round % 2 == 0) {
            // While it connects: the cache is written once the UPS answers.
            ASSERT_TRUE(daemon_.start());
            kill_after(daemon_, random_delay_within(connect_time * 5 / 4));
        } else {
            // While it stops: the running hour is stored, then the cache.
            start_connected();
            ::kill(daemon_.pid(), SIGTERM);
            kill_after(daemon_, random_delay_within(stop_time * 3 / 2));
        }

        EXPECT_EQ(file_text(paths::device_cache()), reference_cache);
        const auto now_stored = stored_watt_hours();
        ASSERT_TRUE(now_stored.has_value()) << "a history is not whole";
        // Nothing stored before is lost; a store adds at most what the round drew.
        const std::int64_t added = *now_stored - *stored;
        const std::int64_t round_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - round_began)
                                          .count();
        EXPECT_GE(added, 0);
        EXPECT_LE(added, kMaxRatingWatts * (round_ms + 1000) / 3'600'000)
            << added << " added in " << round_ms << " ms";
        stored = now_stored;
    }

    // It serves the history on disk, not a temporary file a kill left beside it.
    RecordProperty("temporary_files_left",
                   static_cast<int>(files_named(paths::config_dir(), "watthistory").size() - 1));
    start_connected();
    const std::string year = std::to_string(current_year());
    const auto energy =
        exchange(paths::user_socket(), "ENERGY\nmin_date\nyear=" + year + "\n\n", "ENERGY\n");
    EXPECT_EQ(line_value(energy, "min_date"), history_date());
    std::int64_t served = 0;
    std::istringstream months{line_value(energy, "year").value_or("")};
    for (std::string cell; std::getline(months, cell, ',');) {
        served += std::stoll(cell);
    }
    EXPECT_EQ(served, stored);
    EXPECT_EQ(files_named(paths::config_dir(), "watthistory").size(), 1u);
    EXPECT_TRUE(
        files_named(std::filesystem::path(paths::device_cache()).parent_path(), "valmond.dev.")
            .empty());
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
}

}  // namespace
}  // namespace valmon::e2e
