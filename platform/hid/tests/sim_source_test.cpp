/*
 * Tests the check that decides whether a directory may serve as a simulated HID device source, and
 * that the device source factory applies it. A fixture builds subdirectories with exact permission
 * bits under a temporary root. The first test feeds good and bad paths to check_sim_directory and
 * matches each refusal's text. The second passes paths to make_device_source and expects either a
 * refusal naming the environment variable or a working, empty source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/hid/device_source_factory.h"
#include "platform/hid/sim_directory.h"
#include "tests/support/temp_dir.h"

namespace valmon::hid {
namespace {

using ::testing::HasSubstr;

class SimDirectoryTest : public ::testing::Test {
protected:
    // mkdir's mode is reduced by the process umask, so the directory is created private and chmod
    // then sets the exact bits, including the sticky bit.
    std::string make_dir(const std::string& name, mode_t mode) {
        const std::string dir = root_.file("/" + name);
        EXPECT_EQ(::mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
        return dir;
    }

    test_support::TempDir root_{"valmon-simdir"};
};

TEST_F(SimDirectoryTest, OnlyAPrivateDirectoryOfThisUserIsAccepted) {
    EXPECT_EQ(check_sim_directory(make_dir("private", 0700)), std::nullopt);
    // Read and execute bits for others are accepted; only write access by group or others is
    // refused.
    EXPECT_EQ(check_sim_directory(make_dir("readable", 0755)), std::nullopt);

    struct Case {
        std::string dir;
        std::string reason;
    };
    const std::string file = root_.file("/file");
    ASSERT_TRUE(std::ofstream(file).good());
    const std::string link = root_.file("/link");
    // The link points at an accepted private directory, so its refusal shows that the check does
    // not follow symlinks.
    ASSERT_EQ(::symlink(root_.file("/private").c_str(), link.c_str()), 0);
    const Case cases[] = {
        {make_dir("group", 0770), "writable by group or others"},
        {make_dir("others", 0703), "writable by group or others"},
        {make_dir("sticky", 01777), "writable by group or others"},
        {file, "is not a directory"},
        {link, "is not a directory"},
        {root_.file("/missing"), "No such file"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        const auto refused = check_sim_directory(c.dir);
        ASSERT_TRUE(refused) << c.dir;
        EXPECT_THAT(*refused, HasSubstr(c.reason)) << c.dir;
    }

    // Only root can give a directory to another owner, so this case runs only as root; any uid and
    // gid other than root's would do.
    if (::geteuid() == 0) {
        const std::string foreign = make_dir("foreign", 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        const auto refused = check_sim_directory(foreign);
        ASSERT_TRUE(refused);
        EXPECT_THAT(*refused, HasSubstr("not owned by this user"));
    }
}

TEST_F(SimDirectoryTest, TheFactoryRefusesABadSimDirectoryInsteadOfFallingBack) {
    const std::string open_dir = make_dir("open", 0777);
    const auto refused = make_device_source(open_dir.c_str());
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("VALMON_HID_SIM"));
    EXPECT_THAT(refused.error(), HasSubstr("writable by group or others"));

    auto accepted = make_device_source(make_dir("sim", 0700).c_str());
    ASSERT_TRUE(accepted) << accepted.error();
    const auto source = std::move(accepted).value();
    // An empty accepted directory still yields a source with a descriptor to watch and no devices
    // present.
    EXPECT_GE(source->watch_fd(), 0);
    EXPECT_TRUE(source->present().empty());
}

}  // namespace
}  // namespace valmon::hid
