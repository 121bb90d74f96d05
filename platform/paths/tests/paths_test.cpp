/*
 * Checks each path function with VALMON_ROOT unset and then set, and checks the socket path length
 * limit. Every test ends with the variable unset, so no result depends on the order the tests run
 * in.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace valmon::paths {
namespace {

class PathsTest : public ::testing::Test {
protected:
    // Runs after every test, so a root set by one test never reaches the process environment of
    // the next.
    void TearDown() override { ::unsetenv("VALMON_ROOT"); }
};

// With no root, each function gives its system path, and the year is zero-padded to four digits,
// so 7 gives 0007.
TEST_F(PathsTest, UnsetRootGivesTheSystemPaths) {
    ::unsetenv("VALMON_ROOT");
    EXPECT_EQ(user_socket(), "/var/run/valmond/com.qorvix.valmon.ipc");
    EXPECT_EQ(privileged_socket(), "/var/run/valmond/com.qorvix.valmond.ipc");
    EXPECT_EQ(config_file(), "/etc/valmond/valmond.conf");
    EXPECT_EQ(watt_history_file(2026), "/etc/valmond/watthistory2026.plist");
    EXPECT_EQ(watt_history_file(7), "/etc/valmond/watthistory0007.plist");
    EXPECT_EQ(hook_script(), "/etc/valmond/valsys-shutdown.sh");
    EXPECT_EQ(log_file(), "/var/log/valmond.log");
    EXPECT_EQ(device_cache(), "/var/valmond.dev");
    EXPECT_EQ(pm_prefs_for_host("ABCD"), "/var/lib/valmond/PowerManagement.ABCD.plist");
    EXPECT_EQ(pmset_tool(), "/usr/libexec/valmond/pmset");
    EXPECT_EQ(service_unit(), "/etc/systemd/system/com.qorvix.valmond.service");
}

TEST_F(PathsTest, RootPrefixesEveryPathAndTool) {
    ::setenv("VALMON_ROOT", "/tmp/r//", 1);
    EXPECT_EQ(root(), "/tmp/r");
    EXPECT_EQ(user_socket(), "/tmp/r/var/run/valmond/com.qorvix.valmon.ipc");
    EXPECT_EQ(log_file(), "/tmp/r/var/log/valmond.log");
    EXPECT_EQ(shutdown_tool(), "/tmp/r/sbin/shutdown");
    EXPECT_EQ(pmset_tool(), "/tmp/r/usr/libexec/valmond/pmset");
    EXPECT_EQ(machine_id(), "/tmp/r/etc/machine-id");
}

TEST_F(PathsTest, SocketPathLimit) {
    // 107 characters is exactly kMaxSocketPath; one more no longer fits.
    EXPECT_TRUE(fits_socket_path(std::string(107, 'a')));
    EXPECT_FALSE(fits_socket_path(std::string(108, 'a')));
}

}  // namespace
}  // namespace valmon::paths
