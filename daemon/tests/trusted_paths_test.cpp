#include "daemon/src/trusted_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "daemon/src/access_acl.h"
#include "daemon/src/config_dir.h"
#include "daemon/src/hook_script.h"
#include "platform/paths/paths.h"
#include "tests/support/acl.h"
#include "tests/support/files.h"
#include "tests/support/scoped_root.h"

// Write access that an ACL entry grants counts as much as the mode's: the hook script and the
// daemon's directories are root's alone only when no entry lets another user or group write.
namespace valmond::testing {
namespace {

using valmon::test_support::acl_entry;
using valmon::test_support::acl_tag;

constexpr std::uint32_t kNobody = 65534;

// rwx for the owner, `group_perm` for the owning group, r-x for others, and `named` (the mask
// among them).
std::vector<acl_entry> acl_of(unsigned group_perm, std::vector<acl_entry> named) {
    named.push_back({acl_tag::owner, 7});
    named.push_back({acl_tag::owner_group, group_perm});
    named.push_back({acl_tag::other, 5});
    return named;
}

class TrustedPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root may give files away";
        }
    }

    // A root script in root's directory, both 0755, neither with an ACL.
    static void fresh_files() {
        std::filesystem::remove_all(valmon::paths::config_dir());
        std::filesystem::remove_all(valmon::paths::run_dir());
        ASSERT_TRUE(prepare_config_dir());
        ASSERT_EQ(prepare_dir(valmon::paths::run_dir(), 0755), dir_state::usable);
        valmon::test_support::write_file(valmon::paths::hook_script(), "#!/bin/sh\ntrue\n", 0755);
    }

    valmon::test_support::ScopedRoot root_{"vmacl", {"/etc", "/var/run"}};
};

TEST_F(TrustedPaths, AnAclEntryThatLetsAnotherWriteMakesFilesNotRootsAlone) {
    const struct {
        const char* name;
        gid_t group;  // of the file or directory
        unsigned group_perm;
        std::vector<acl_entry> named;
        bool roots_alone;
    } cases[] = {
        {"a user may write", 0, 5, {{acl_tag::user, 7, kNobody}, {acl_tag::mask, 7}}, false},
        {"a group may write", 0, 5, {{acl_tag::group, 6, kNobody}, {acl_tag::mask, 7}}, false},
        {"the owning group, not root's, may write",
         kNobody,
         7,
         {{acl_tag::user, 5, kNobody}, {acl_tag::mask, 7}},
         false},
        {"a user may read", 0, 5, {{acl_tag::user, 5, kNobody}, {acl_tag::mask, 7}}, true},
        {"root's group may write, and root by name",
         0,
         7,
         {{acl_tag::user, 7, 0}, {acl_tag::group, 7, 0}, {acl_tag::mask, 7}},
         true},
        {"the mask takes a user's write away",
         0,
         5,
         {{acl_tag::user, 7, kNobody}, {acl_tag::mask, 5}},
         true},
        {"the mask takes the owning group's write away",
         kNobody,
         7,
         {{acl_tag::user, 7, 0}, {acl_tag::mask, 5}},
         true},
    };
    const struct {
        const char* name;
        std::string path;
        std::function<bool()> roots_alone;
    } targets[] = {
        {"hook script", valmon::paths::hook_script(),
         [] { return open_hook_script().state == hook_script_state::ready; }},
        {"configuration directory", valmon::paths::config_dir(),
         [] { return !config_dir_foreign(); }},
        {"run directory", valmon::paths::run_dir(),
         [] { return inspect_dir(valmon::paths::run_dir()) == dir_state::usable; }},
    };
    for (const auto& target : targets) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string{target.name} + ": " + c.name);
            fresh_files();
            ASSERT_TRUE(target.roots_alone());
            ASSERT_EQ(::chown(target.path.c_str(), 0, c.group), 0);
            ASSERT_TRUE(
                valmon::test_support::set_access_acl(target.path, acl_of(c.group_perm, c.named)))
                << std::strerror(errno);
            EXPECT_EQ(target.roots_alone(), c.roots_alone);
        }
    }
}

// What the file system gave back is read as it is: a value of another form is not trusted.
TEST(AccessAcl, AValueOfAnotherFormLetsOthersWrite) {
    const std::string good = valmon::test_support::access_acl_value(acl_of(5, {}));
    EXPECT_FALSE(acl_lets_others_write(good, 0, 0));
    std::string other_version = good;
    other_version[0] = 1;
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"another version", other_version},
        {"an entry cut short", good.substr(0, good.size() - 3)},
        {"no header", good.substr(0, 2)},
        {"a kind of entry not known",
         valmon::test_support::access_acl_value(acl_of(5, {{static_cast<acl_tag>(0x40), 0, 0}}))},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(acl_lets_others_write(c.value, 0, 0)) << c.name;
    }
}

}  // namespace
}  // namespace valmond::testing
