/*
 * Runs the built upsgadget program as a child process, sends its standard error to a file in a
 * temporary directory, and checks the exit status and the messages. One test points --configfs at
 * a plain directory, so building fails partway, and then checks that the usb_gadget directory is
 * empty. The other gives arguments or a profile that must be refused before anything is built, and
 * checks that no usb_gadget directory appears.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace valmon::upsgadget {
namespace {

using ::testing::HasSubstr;

// Stays -1 when the process could not be started or did not exit normally, for example when a
// signal killed it, so a test that expects 1 fails.
struct Outcome {
    int exit_status{-1};
    std::string errors;
};

Outcome run_upsgadget(const test_support::TempDir& dir, std::vector<std::string> args) {
    const std::string err = dir.path() + "/stderr";
    // O_TRUNC empties the file for each run. RefusalsBeforeBuilding runs every case in the same
    // directory, so without it an earlier case's message could satisfy HasSubstr for a later case.
    const runloop::UniqueFd fd{::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    // The program's own path goes first, as argv[0]; args is taken by value so it can be changed
    // here.
    args.insert(args.begin(), UPSGADGET_PATH);
    const auto status = runloop::run_process(args, {.stderr_fd = fd.get()});
    Outcome outcome;
    if (status && WIFEXITED(*status)) {
        outcome.exit_status = WEXITSTATUS(*status);
    }
    for (const std::string& line : test_support::read_lines(err)) {
        outcome.errors += line + "\n";
    }
    return outcome;
}

// Nothing of the gadget may stay behind when it cannot be built; here the directory is no
// configfs, so the first attribute is missing.
TEST(UpsgadgetProcessTest, FailureToBuildLeavesNothingBehind) {
    const test_support::TempDir dir("upsgadget");
    std::filesystem::create_directory(dir.path() + "/usb_gadget");
    const Outcome o =
        run_upsgadget(dir, {"--profile", std::string(VALMON_FIXTURES) + "/ups-complete.json",
                            "--udc", "dummy_udc.0", "--configfs", dir.path(), "--name", "t"});
    EXPECT_EQ(o.exit_status, 1);
    // The message must name the idVendor path under the gadget named by --name, the first
    // attribute written.
    EXPECT_THAT(o.errors, HasSubstr("upsgadget: " + dir.path() + "/usb_gadget/t/idVendor: "));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/usb_gadget"));
}

TEST(UpsgadgetProcessTest, RefusalsBeforeBuilding) {
    const test_support::TempDir dir("upsgadget");
    const std::string profile = dir.path() + "/far-string.json";
    // Index 255 is one past the last id layout_strings accepts (254), so the first case gets past
    // option parsing and profile loading and fails at the string layout.
    test_support::write_file(profile, R"({"descriptor": "05840904a101 c0",
        "vendor_id": 1, "product_id": 2, "strings": {"1": "M", "255": "far"}})");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--profile", profile, "--udc", "dummy_udc.0", "--configfs", dir.path()},
         "upsgadget: string index 255 cannot be matched"},
        {{"--profile", profile}, "upsgadget: usage: upsgadget --profile FILE --udc NAME"},
        {{"--profile", profile, "--udc", "u", "--name", "../x"}, "upsgadget: --name takes"},
        {{"--profile", dir.path() + "/none.json", "--udc", "u"}, "upsgadget: "},
        {{"--profile", profile, "--udc", "u", "--late", "-1"}, "upsgadget: --late takes"},
        {{"--profile", profile, "--udc", "u", "--late", "7s"}, "upsgadget: --late takes"},
        {{"--profile", profile, "--udc", "u", "--late"}, "upsgadget: usage: upsgadget"},
    };
    // The missing profile file is checked only for the "upsgadget: " prefix, since the rest of the
    // text comes from the profile loader.
    for (const auto& c : cases) {
        const Outcome o = run_upsgadget(dir, c.args);
        EXPECT_EQ(o.exit_status, 1) << c.error;
        EXPECT_THAT(o.errors, HasSubstr(c.error));
    }
    // No case gets as far as building, not even the first one, which does name this directory as
    // --configfs.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/usb_gadget"));
}

}  // namespace
}  // namespace valmon::upsgadget
