/*
 * Tests the conversion of a machine-id text into an upper-case dashed UUID, and the per-host
 * preference path built from it under a scoped root.
 */
#include "platform/prefs/host_uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scoped_root.h"

namespace valmon::prefs {
namespace {

TEST(PrefsHostUuid, MachineIdBecomesAnUpperCaseUuid) {
    const struct {
        const char* machine_id;
        std::optional<std::string> uuid;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"0123456789ABCDEF0123456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"0123456789abcdef0123456789abcde\n", std::nullopt},     // 31 digits
        {"0123456789abcdef0123456789abcdef0", std::nullopt},     // 33 digits
        {"0123456789abcdef0123456789abcdeg", std::nullopt},      // not hex
        {"01234567-89ab-cdef-0123-456789abcdef", std::nullopt},  // already dashed
        {"../../../../etc/passwd..........", std::nullopt},
        {"", std::nullopt},
    };
    // Only exactly 32 hex digits, with at most a trailing newline, convert; the first two cases
    // show that input case does not matter and that the output is grouped 8-4-4-4-12.
    for (const auto& c : cases) {
        EXPECT_EQ(host_uuid_from_machine_id(c.machine_id), c.uuid) << c.machine_id;
    }
}

TEST(PrefsHostUuid, PerHostPathNeedsAMachineId) {
    const test_support::ScopedRoot root{"vmuuid"};

    // Before /etc/machine-id exists in the scoped root, there is no per-host path.
    EXPECT_EQ(host_prefs_path(), std::nullopt);
    std::filesystem::create_directories(root.file("/etc"));
    std::ofstream(root.file("/etc/machine-id")) << "00112233445566778899aabbccddeeff\n";
    EXPECT_EQ(host_prefs_path(), root.file("/var/lib/valmond/PowerManagement."
                                           "00112233-4455-6677-8899-AABBCCDDEEFF.plist"));
}

}  // namespace
}  // namespace valmon::prefs
