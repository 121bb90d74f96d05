/*
 * Checks the configfs steps gadget_plan() emits for a sample profile. Also checks that
 * ConfigfsGadget carries out a plan in an ordinary temporary directory and removes what it made,
 * both on remove() and after a failed step.
 */
#include "tools/upsgadget/gadget_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/upsgadget/configfs_gadget.h"

namespace valmon::upsgadget {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = ConfigfsStep::Kind;

// Made in this order, undone backwards: link, configuration, function, strings, gadget.
TEST(GadgetPlanTest, GadgetFromTheProfile) {
    // The empty serial number gets no write step in the expected plan. The function string does
    // not appear among the steps.
    StringLayout strings;
    strings.device = {"UPS Simulator", "SIMUPS 1500", ""};
    strings.function = {"SIM-FW 2.10"};
    // Ids are written as four lowercase hex digits: 0x1 becomes "0x0001" and 0x210 becomes
    // "0x0210".
    const hid::DeviceProperties ids{
        .vendor_id = 0xF055, .product_id = 0x1, .version_number = 0x210};
    const std::string g = "usb_gadget/bench";
    EXPECT_THAT(
        gadget_plan("bench", ids, strings),
        ElementsAre(
            ConfigfsStep{Kind::mkdir, g, ""}, ConfigfsStep{Kind::write, g + "/idVendor", "0xf055"},
            ConfigfsStep{Kind::write, g + "/idProduct", "0x0001"},
            ConfigfsStep{Kind::write, g + "/bcdDevice", "0x0210"},
            ConfigfsStep{Kind::write, g + "/bcdUSB", "0x0200"},
            ConfigfsStep{Kind::mkdir, g + "/strings/0x409", ""},
            ConfigfsStep{Kind::write, g + "/strings/0x409/manufacturer", "UPS Simulator"},
            ConfigfsStep{Kind::write, g + "/strings/0x409/product", "SIMUPS 1500"},
            ConfigfsStep{Kind::mkdir, g + "/functions/ffs.bench", ""},
            ConfigfsStep{Kind::mkdir, g + "/configs/c.1", ""},
            ConfigfsStep{Kind::symlink, g + "/configs/c.1/ffs.bench", g + "/functions/ffs.bench"}));
    EXPECT_EQ(udc_attribute("bench"), g + "/UDC");
    EXPECT_EQ(function_name("bench"), "ffs.bench");
}

// lstat sees a symlink itself rather than its target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A directory stands in for configfs, where the attribute files already exist.
TEST(ConfigfsGadgetTest, MakesThePlanAndTakesItApart) {
    const test_support::TempDir root("upsgadget-configfs");
    // Made beforehand because a write step fills an existing file, as the failure test shows.
    test_support::write_file(root.path() + "/attr", "");
    const std::vector<ConfigfsStep> plan = {
        {Kind::mkdir, "g", ""},
        {Kind::write, "attr", "0xf055"},
        {Kind::mkdir, "g/f", ""},
        {Kind::symlink, "g/link", "g/f"},
    };
    auto built = ConfigfsGadget::build(root.path(), plan);
    ASSERT_TRUE(built) << built.error();
    ConfigfsGadget gadget = std::move(built).value();
    EXPECT_THAT(test_support::read_lines(root.path() + "/attr"), ElementsAre("0xf055"));
    // The plan gives the target relative to the root, but the link holds the full path under it.
    EXPECT_EQ(std::filesystem::read_symlink(root.path() + "/g/link"), root.path() + "/g/f");

    // An empty result from remove() is expected when everything was taken away.
    EXPECT_TRUE(gadget.remove().empty());
    EXPECT_FALSE(exists(root.path() + "/g"));
    // Written attributes are not undone: only what the plan made is removed.
    EXPECT_TRUE(exists(root.path() + "/attr"));
}

// Three steps succeed before the write fails, so the gadget directory, subdirectory and link must
// all be gone afterwards.
TEST(ConfigfsGadgetTest, FailedStepUndoesWhatWasMade) {
    const test_support::TempDir root("upsgadget-configfs");
    const std::vector<ConfigfsStep> plan = {
        {Kind::mkdir, "g", ""},
        {Kind::mkdir, "g/f", ""},
        {Kind::symlink, "g/link", "g/f"},
        {Kind::write, "g/idVendor", "0xf055"},  // configfs would have made it
    };
    const auto gadget = ConfigfsGadget::build(root.path(), plan);
    ASSERT_FALSE(gadget);
    // The error names the failing path and the strerror text.
    EXPECT_THAT(gadget.error(), HasSubstr("g/idVendor: No such file or directory"));
    EXPECT_FALSE(exists(root.path() + "/g"));
}

}  // namespace
}  // namespace valmon::upsgadget
