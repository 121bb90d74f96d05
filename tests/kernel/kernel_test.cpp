// The daemon on a real kernel with a real USB device: a QEMU guest boots the installed Debian
// kernel into a small initramfs, where upsgadget makes a USB HID UPS on the dummy controller and
// the guest's own USB host side finds it (hidraw, usbfs, udev). The guest's driver runs the
// daemon there and prints what it saw; this test compares it with what the same daemon says
// here about upssim serving the same profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runloop/process.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/e2e/piped_child.h"
#include "tests/kernel/console_record.h"
#include "tests/kernel/daemon_peer.h"
#include "tests/kernel/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace valmon::kernel_test {
namespace {

using ::testing::ElementsAreArray;
using Clock = std::chrono::steady_clock;

// Booting takes seconds; each scenario waits for the daemon to find the UPS, which takes
// several more under an emulated CPU.
constexpr std::chrono::seconds kGuestTimeout{150};

struct AloneCase {
    const char* profile;
    const char* model;
    const char* firmware;
};
// Every usage the driver knows; a firmware text from iSerialNumber and a raw power rating; a
// UPS without input reports, polled for everything; a model name with markup, control bytes
// (the daemon passes them on as spaces) and a character outside ASCII, through the kernel's
// UTF-16 string descriptors.
constexpr std::array<AloneCase, 4> kAloneCases{{
    {"ups-complete.json", "SIMUPS 1500", "SIM-FW 2.10"},
    {"ups-quirk-3.json", "UPS LC100", "FWC300.C02"},
    {"ups-feature-only.json", "SIMUPS 1000F", "SIM-FW 2.10"},
    {"ups-hostile-strings.json", "<b>Caf\xE9</b>  [2J", "SIM-FW 2.10"},
}};

std::string fixture(const std::string& name) {
    return std::string{FIXTURES_DIR} + "/" + name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the same daemon in alone mode says here about upssim serving the profile.
std::string host_alone_status(const std::string& profile) {
    const e2e::TempRoot root;
    const test_support::TempDir sim{"vmsim"};
    e2e::Upssim upssim;
    ::setenv("VALMON_HID_SIM", sim.path().c_str(), 1);
    std::optional<std::string> status;
    e2e::PipedChild daemon;
    if (upssim.start(UPSSIM_PATH, fixture(profile), sim.path()) &&
        daemon.start({VALMOND_PATH, "-slave"})) {
        status = status_once_connected(peer_of(daemon));
        daemon.close_input();
        daemon.exit_status();
    }
    ::unsetenv("VALMON_HID_SIM");
    return status.value_or("no STATUS from the host's daemon\n");
}

bool build_initramfs(const InstalledKernel& kernel, const std::string& output) {
    std::vector<std::string> argv{
        MAKE_INITRAMFS_PATH, kernel.version, output,         GUEST_INIT_PATH, "--program",
        VALMOND_PATH,        "--program",    UPSGADGET_PATH, "--program",     KERNEL_GUEST_PATH};
    for (const auto& alone : kAloneCases) {
        argv.insert(argv.end(), {"--profile", fixture(alone.profile)});
    }
    argv.insert(argv.end(), {"--late-profile", fixture("ups-minimal.json")});
    const auto status = runloop::run_process(argv);
    return status && runloop::exited_ok(*status);
}

class KernelGuest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        const auto qemu = qemu_program();
        const auto kernel = installed_kernel();
        if (!qemu || !kernel) {
            skipped_ = true;
            GTEST_SKIP() << "needs qemu-system-x86_64 and a Debian kernel (/boot/vmlinuz-* with "
                            "its /lib/modules); scripts/setup-deps installs them";
        }
        const std::string image = std::string{KERNEL_TEST_DIR} + "/initramfs.cpio.gz";
        const std::string console_file = std::string{KERNEL_TEST_DIR} + "/console.log";
        ASSERT_TRUE(build_initramfs(*kernel, image));

        const auto start = Clock::now();
        QemuGuest guest;
        ASSERT_TRUE(guest.boot(*qemu, *kernel, image, console_file));
        // The host's side meanwhile.
        for (const auto& alone : kAloneCases) {
            host_status_[alone.profile] = host_alone_status(alone.profile);
        }
        const bool ended = guest.ended(kGuestTimeout);
        console_ = e2e::file_text(console_file).value_or("");
        records_ = records_in(console_);
        std::cout << "kernel " << kernel->version << ": guest " << lines_matching("started") << ", "
                  << lines_matching("finished") << "; whole run " << seconds_since(start)
                  << " s (console in " << console_file << ")\n";
        ASSERT_TRUE(ended) << "the guest did not power off within " << kGuestTimeout.count()
                           << " s:\n"
                           << console_;
    }

    // A skip in SetUpTestSuite does not reach the tests (GoogleTest 1.12); its reason was said.
    void SetUp() override {
        if (skipped_) {
            GTEST_SKIP();
        }
    }

    // What the guest's lines "kernel-test: WORD ..." say (the first may follow the BIOS's
    // terminal codes).
    static std::string lines_matching(const std::string& word) {
        std::string found;
        for (const auto& line : lines_of(console_)) {
            const std::size_t at = line.find("kernel-test: " + word);
            if (at != std::string::npos) {
                found += line.substr(line.find(word, at));
            }
        }
        return found.empty() ? "never " + word : found;
    }

    // A record the guest printed; a test that lacks it fails with the whole console.
    static std::optional<std::string> record(const std::string& name) {
        const auto found = records_.find(name);
        if (found == records_.end()) {
            ADD_FAILURE() << "the guest printed no record \"" << name << "\":\n" << console_;
            return std::nullopt;
        }
        return found->second;
    }

    static inline bool skipped_{false};
    static inline std::string console_;
    static inline std::map<std::string, std::string> records_;
    static inline std::map<std::string, std::string> host_status_;
};

TEST_F(KernelGuest, AloneModeStatusMatchesTheSimulatedUpsLineByLine) {
    for (const auto& alone : kAloneCases) {
        SCOPED_TRACE(alone.profile);
        const auto guest = record("alone " + std::string{alone.profile});
        ASSERT_TRUE(guest);
        EXPECT_TRUE(e2e::has_line(guest, std::string{"model_name="} + alone.model)) << *guest;
        EXPECT_TRUE(e2e::has_line(guest, std::string{"firmware_num="} + alone.firmware)) << *guest;
        // Every line, none excepted: STATUS holds no time, path or other trace of the machine.
        EXPECT_THAT(lines_of(*guest), ElementsAreArray(lines_of(host_status_[alone.profile])));
    }
}

TEST_F(KernelGuest, ServiceModeWritesTheUpsSettingsAtConnection) {
    const auto status = record("service status");
    ASSERT_TRUE(status);
    for (const char* line : {"state=0", "model_name=SIMUPS 1500", "firmware_num=SIM-FW 2.10",
                             "ac_present=yes", "communication_lost=no"}) {
        EXPECT_TRUE(e2e::has_line(status, line)) << line << " in\n" << *status;
    }
    // Both delays cancelled, then the alarm setting (enabled) written to the UPS.
    const auto writes = record("service writes");
    ASSERT_TRUE(writes);
    EXPECT_THAT(lines_of(*writes), ElementsAreArray({"23 17ffff", "22 16ffff", "4 04a00a02"}));
}

TEST_F(KernelGuest, ServiceModePushesMainsFailureUnplugAndPlugBack) {
    const auto failed = record("service mains failed");
    ASSERT_TRUE(failed);
    EXPECT_TRUE(e2e::has_line(failed, "ac_present=no")) << *failed;
    EXPECT_TRUE(e2e::has_line(failed, "state=1")) << *failed;

    const auto unplugged = record("service unplugged");
    ASSERT_TRUE(unplugged);
    EXPECT_TRUE(e2e::has_line(unplugged, "state=3")) << *unplugged;

    // Found again through udevd's event, still on battery.
    const auto plugged = record("service plugged");
    ASSERT_TRUE(plugged);
    EXPECT_TRUE(e2e::has_line(plugged, "state=1")) << *plugged;

    EXPECT_EQ(record("service stopped"), "cleanly\n");
}

// The longest wait for STATUS in a record of the late scenario; nothing when it has none.
std::optional<long> slowest_ms(const std::optional<std::string>& record) {
    const auto value = e2e::line_value(record, "slowest_ms");
    return value ? std::optional<long>{std::stol(*value)} : std::nullopt;
}

// Far above the target, well under a second; before, STATUS waited seconds.
constexpr long kPromptMs = 2000;

// A UPS answering every request 0.7 s late, within the bus's limit, is connected and shows its
// values; STATUS is answered promptly all along its set-up.
TEST_F(KernelGuest, ALateUpsIsConnectedAndStatusStaysPrompt) {
    const auto late = record("late");
    ASSERT_TRUE(late);
    EXPECT_TRUE(e2e::has_line(late, "done=yes")) << "never connected:\n" << *late;
    EXPECT_TRUE(e2e::has_line(late, "battery_capacity=64")) << *late;
    EXPECT_LT(slowest_ms(late).value_or(kPromptMs), kPromptMs) << *late;
}

// A UPS that never answers a report is tried, and STATUS stays prompt while it is.
TEST_F(KernelGuest, AUpsThatNeverAnswersAReportLeavesStatusPrompt) {
    const auto silent = record("no report answer");
    ASSERT_TRUE(silent);
    EXPECT_TRUE(e2e::has_line(silent, "communication_lost=yes")) << *silent;
    EXPECT_LT(slowest_ms(silent).value_or(kPromptMs), kPromptMs) << *silent;
}

}  // namespace
}  // namespace valmon::kernel_test
