/*
 * Starts the daemon on configuration, device cache and watt history files that are damaged, too
 * large, or replaced by a directory or a pipe, and checks what it then serves. For each case the
 * test writes the file, and serve_once starts the daemon, keeps its STATUS, CONFIG and ENERGY
 * min_date replies in the fixture, and stops it, so the checks after it read replies of a daemon
 * that has already exited. In two tests a first serve_once, before anything is written, gives the
 * replies each damaged case is compared against. The history test also checks that each damaged
 * file is kept beside the new one under its own numbered name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/plist/plist_file.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/support/files.h"

// Damaged files at start-up: the daemon starts all the same, takes from each file what can
// still be used and nothing else, and serves.
namespace valmon::e2e {
namespace {

using test_support::write_file;
using namespace std::string_literals;

// Deterministic bytes from a fixed-seed mt19937, so a failing case gets the same garbage on every
// run; each byte is the low 8 bits of one draw, so NUL and newline bytes are as likely as any
// other.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random{seed};
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
    return bytes;
}

// Local date as YYYYMMDD, the form the history's date key is compared with; the 16-byte buffer
// holds the 8 digits and the terminating NUL.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// Every line of a reply is "key=value" of printable text, and it ends with its empty line
// alone: nothing from a file can add a line or end the message early.
void expect_well_formed(const std::optional<std::string>& reply) {
    // These ASSERTs return only from this helper, so the caller's own checks after it still run.
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->ends_with("\n\n"));
    const std::string body = reply->substr(0, reply->size() - 2);
    // Starts after the first newline, skipping the head line; with no newline at all find gives
    // npos, npos + 1 wraps to 0 and the loop never runs. Example: body "STATUS\nstate=3" checks
    // only "state=3", then at becomes 15, past the 14-byte body, and the loop ends. An empty line
    // inside the body has no '=' and fails, so an early end of message is caught.
    for (std::size_t at = body.find('\n') + 1; at > 0 && at <= body.size();) {
        const std::size_t end = std::min(body.find('\n', at), body.size());
        const std::string line = body.substr(at, end - at);
        EXPECT_NE(line.find('='), std::string::npos) << line;
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << line;
        at = end + 1;
    }
}

class FaultCorruptStart : public ::testing::Test {
protected:
    // A write to a connection the daemon has closed then fails with an error instead of killing
    // the test process.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }

    // Starts on the files as they are, asks, and stops cleanly.
    void serve_once() {
        ASSERT_TRUE(daemon_.start());
        status_ = status();
        config_ = exchange(paths::user_socket(), "CONFIG\n\n", "CONFIG\n");
        min_date_ = line_value(exchange(paths::user_socket(), "ENERGY\nmin_date\n\n", "ENERGY\n"),
                               "min_date");
        // Stopped before the reply ASSERTs, so their early return cannot skip the clean-exit
        // check.
        EXPECT_TRUE(exited_cleanly(daemon_.stop()));
        ASSERT_TRUE(starts_with(status_, "STATUS\n"));
        ASSERT_TRUE(starts_with(config_, "CONFIG\n"));
    }

    // Declared before daemon_, so it is destroyed after it: ~Valmond kills the daemon first.
    TempRoot root_;
    Valmond daemon_{VALMOND_PATH};
    // Replies of the latest serve_once; nullopt where a request got no reply.
    std::optional<std::string> status_;
    std::optional<std::string> config_;
    std::optional<std::string> min_date_;
};

TEST_F(FaultCorruptStart, AnUnusableConfigurationGivesTheDefaults) {
    serve_once();
    // The replies when no configuration file has been written, the reference every unusable file
    // must match.
    const auto defaults = config_;

    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> unusable{
        {"random bytes", random_bytes(4096, 1)},
        {"NUL bytes inside the keys", "turn-ups-off\0 = no\nups-delay-off\0= 60\n"s},
        {"values far too long", "turn-ups-off = " + std::string(100000, 'n') +
                                    "\nenable-alarm = " + std::string(300, 'y') + "\n"},
        {"over 1 MiB of valid lines",
         [] {
             std::string text;
             // Stops only once the text is past 1 MiB, although every line on its own is valid.
             while (text.size() <= (std::size_t{1} << 20)) {
                 text += "turn-ups-off = no\nups-delay-off = 60\n";
             }
             return text;
         }()},
        {"no line ends, only carriage returns", "turn-ups-off = no\rups-delay-off = 60\r"},
    };
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        write_file(paths::config_file(), c.text);
        serve_once();
        EXPECT_EQ(config_, defaults);
    }

    // In place of the file, a directory: as no file at all.
    std::filesystem::remove(paths::config_file());
    // The file is removed first so the directory can be made at that same path.
    std::filesystem::create_directory(paths::config_file());
    serve_once();
    EXPECT_EQ(config_, defaults);
    std::filesystem::remove(paths::config_file());

    // What still reads is taken; the damage around it is not.
    write_file(paths::config_file(), "\xff\xfe\x00garbage\n"s + "  ups-delay-off = 240  \n" +
                                         random_bytes(512, 2) + "\nturn-ups-off = maybe\n");
    serve_once();
    // Only the padded ups-delay-off line among the garbage is taken: the test expects its 240 to
    // show as off_delay_in_shutdown=4, while the invalid "maybe" leaves auto_off_in_shutdown at
    // its default.
    EXPECT_TRUE(has_line(config_, "off_delay_in_shutdown=4"));
    EXPECT_EQ(line_value(config_, "auto_off_in_shutdown"),
              line_value(defaults, "auto_off_in_shutdown"));
}

// Special files in the files' places: none is waited on, as a pipe with no writer would be.
TEST_F(FaultCorruptStart, APipeInAFilesPlaceIsNotWaitedOn) {
    serve_once();
    const auto defaults = config_;
    for (const std::string& path :
         {paths::config_file(), paths::device_cache(), paths::hook_script()}) {
        // mkfifo fails where the path exists, hence the remove; opening a FIFO for reading with no
        // writer blocks by default, so serve_once would hang if the daemon opened these like plain
        // files.
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }
    serve_once();
    EXPECT_EQ(config_, defaults);
    // Status is still served, with state=3, although the device cache is a pipe.
    EXPECT_TRUE(has_line(status_, "state=3"));
    // SCRIPT_GET is on the privileged socket, which only root reaches; the hook script's pipe is
    // reported as not_regular.
    if (::getuid() == 0) {
        ASSERT_TRUE(daemon_.start());
        EXPECT_EQ(exchange(paths::privileged_socket(), "SCRIPT_GET\n\n", "SCRIPT_GET\n"),
                  "SCRIPT_GET\nerror_id=0\nreason=not_regular\n\n");
        EXPECT_TRUE(starts_with(status(), "STATUS\n"));
        EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    }
}

TEST_F(FaultCorruptStart, ADamagedDeviceCacheRestoresOnlyWhatReads) {
    // In these cases a readable line before the damage is kept (Half, and Good with its carriage
    // return dropped), a 500-byte name shows cut to 63, and a file over 64 KiB or of random bytes
    // gives nothing.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> model_name;  // as STATUS then shows it
        std::optional<std::string> rating_watt;
    };
    const std::vector<Case> caches{
        {"random bytes", random_bytes(4096, 3), std::nullopt, std::nullopt},
        {"control bytes in a name", "model_name=Good\r\nstate=0\x01UPS\nrating_watt=900000\n",
         "Good", "900000"},
        {"a name far too long", "model_name=" + std::string(500, 'M') + "\n", std::string(63, 'M'),
         std::nullopt},
        {"numbers out of range", "rating_watt=99999999999999999999\nrating_volt=-\n", std::nullopt,
         std::nullopt},
        {"over 64 KiB", "model_name=Too Big\n" + std::string(70000, '#'), std::nullopt,
         std::nullopt},
        {"cut in the middle of a line", "model_name=Half\nrating_wa", "Half", std::nullopt},
    };
    // Each case starts with only the cache written; the reply must stay well formed whatever bytes
    // the cache held.
    for (const Case& c : caches) {
        SCOPED_TRACE(c.name);
        write_file(paths::device_cache(), c.text);
        serve_once();
        expect_well_formed(status_);
        EXPECT_TRUE(has_line(status_, "state=3"));
        EXPECT_EQ(line_value(status_, "model_name"), c.model_name);
        EXPECT_EQ(line_value(status_, "output_rating_watt"), c.rating_watt);
    }
}

TEST_F(FaultCorruptStart, ADamagedHistoryIsMovedAsideAndANewOneBegun) {
    const int year = current_year();
    const std::string path = paths::watt_history_file(year);
    serve_once();  // a sound history, to damage
    // Kept as a sound text so the "cut in half" case can be made from it.
    const auto sound = file_text(path);
    ASSERT_TRUE(sound.has_value());
    std::filesystem::remove(path);

    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> damaged{
        {"random bytes", random_bytes(8192, 4)},
        {"cut in half", sound->substr(0, sound->size() / 2)},
        {"a list, not a dictionary",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>"
         "<integer>1</integer></array>\n</plist>\n"},
        {"empty", ""},
        {"nested past any depth",
         [] {
             std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
             for (int i = 0; i < 5000; ++i) {
                 text += "<array>";
             }
             return text + "</plist>";
         }()},
        {"over 4 MiB", std::string((std::size_t{4} << 20) + 1, ' ')},
    };
    std::vector<std::string> kept;  // the damaged texts, in the order they were moved aside
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        // Taken before the start, so a run that crosses midnight passes with either date.
        const std::string started = today();
        serve_once();
        kept.push_back(c.text);

        // A new, sound history begun today, and the damaged one kept beside it.
        plist::Plist history;
        // The new history must load under a 1 MiB cap and hold the year's key with 12 entries; the
        // date it begins with is also what ENERGY reports as min_date.
        ASSERT_EQ(plist::load_file(path, history, std::size_t{1} << 20), plist::load_status::ok);
        const auto date = history.node().get("date").string();
        EXPECT_TRUE(date == started || date == today()) << date.value_or("no date");
        EXPECT_EQ(history.node().get(std::to_string(year)).size(), 12u);
        EXPECT_EQ(min_date_, date);
        // Every damaged text so far must still sit in its own file: the first at path.corrupt, the
        // i-th after it at path.corrupt.i, so the third case's text is at path.corrupt.2 and no
        // earlier one is overwritten.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string aside =
                path + ".corrupt" + (i == 0 ? std::string{} : "." + std::to_string(i));
            EXPECT_TRUE(file_text(aside) == kept[i]) << aside << " is not the damaged file";
        }
    }

    // A damaged history of an earlier year reads as no data; it is never moved or replaced.
    const std::string last_year = paths::watt_history_file(year - 1);
    write_file(last_year, "not a history");
    ASSERT_TRUE(daemon_.start());
    // A request for that year answers twelve zero months, and after the stop the file still holds
    // its text.
    EXPECT_EQ(exchange(paths::user_socket(), "ENERGY\nyear=" + std::to_string(year - 1) + "\n\n",
                       "ENERGY\n"),
              "ENERGY\nyear=0,0,0,0,0,0,0,0,0,0,0,0\n\n");
    EXPECT_TRUE(exited_cleanly(daemon_.stop()));
    EXPECT_EQ(file_text(last_year), "not a history");
}

}  // namespace
}  // namespace valmon::e2e
