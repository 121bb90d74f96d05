#include "platform/auth/authorization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scoped_root.h"

namespace valmon::auth {
namespace {

TEST(Authorization, StartTimeIsTheTwentySecondFieldAfterTheName) {
    const struct {
        std::string_view stat;
        std::optional<std::uint64_t> start;
    } cases[] = {
        {"42 (Orvane) S 1 42 42 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 3 0 987654 1000 10\n", 987654},
        // A name with spaces and parentheses cannot shift the fields.
        {"42 (a) b) c) S 1 42 42 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 3 0 55 1000 10", 55},
        {"42 (Orvane) S 1 42 42 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 3 0 77", 77},
        {"42 (Orvane) S 1 42 42", std::nullopt},
        {"42 Orvane S 1", std::nullopt},
        {"42 (Orvane) S 1 42 42 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 3 0 12x 1000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(start_time_from_stat(c.stat), c.start) << c.stat;
    }
}

TEST(Authorization, CurrentProcessNamesThisProcess) {
    const std::optional<unix_process> self = current_process();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_GT(self->start_time, 0U);
}

TEST(Authorization, CommandsUsePolkitsToolsOnOurAction) {
    const test_support::ScopedRoot root("auth", {});
    EXPECT_EQ(unlock_command({1234, 5678, 1000}),
              (std::vector<std::string>{root.file("/usr/bin/pkcheck"), "--action-id",
                                        "com.qorvix.orvane.valpipe", "--process", "1234,5678,1000",
                                        "--allow-user-interaction"}));
    // One authorization by its id: the session's others stay.
    EXPECT_EQ(
        revoke_command("tmpauthz7"),
        (std::vector<std::string>{
            root.file("/usr/bin/dbus-send"), "--system", "--print-reply", "--reply-timeout=10000",
            "--dest=org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
            "org.freedesktop.PolicyKit1.Authority.RevokeTemporaryAuthorizationById",
            "string:tmpauthz7"}));
    EXPECT_EQ(relay_command(false, "/usr/lib/orvane/valpipe", "/s"),
              (std::vector<std::string>{root.file("/usr/bin/pkexec"), "--disable-internal-agent",
                                        "/usr/lib/orvane/valpipe", "/s"}));
    EXPECT_EQ(relay_command(true, "/usr/lib/orvane/valpipe", "/s"),
              (std::vector<std::string>{"/usr/lib/orvane/valpipe", "/s"}));
    EXPECT_EQ(installer_command(false, "/i", "/p.pkg"),
              (std::vector<std::string>{root.file("/usr/bin/pkexec"), "--disable-internal-agent",
                                        "/i", "-pkg", "/p.pkg", "-target", "/"}));
    EXPECT_EQ(installer_command(true, "/i", "/p.pkg"),
              (std::vector<std::string>{"/i", "-pkg", "/p.pkg", "-target", "/"}));
}

// pkcheck prints its answer's details with every character but letters, digits and "_" in octal.
TEST(Authorization, OnlyAnAuthorizationTheCheckObtainedIsTheLocksOwn) {
    const struct {
        std::string_view output;
        std::optional<std::string> id;
    } cases[] = {
        {"polkit\\56retains_authorization_after_challenge=true\n"
         "polkit\\56temporary_authorization_id=tmpauthz12\n",
         "tmpauthz12"},
        {"polkit\\56temporary_authorization_id=tmp\\55a\\56b\n"
         "polkit\\56retains_authorization_after_challenge=1",
         "tmp-a.b"},
        // Already there when the lock opened: another holder's.
        {"polkit\\56temporary_authorization_id=tmpauthz3\n", std::nullopt},
        // Obtained for good (auth_admin) or implicitly: nothing to give back.
        {"polkit\\56retains_authorization_after_challenge=true\n", std::nullopt},
        {"", std::nullopt},
        // The key unescaped, not merely alike.
        {"polkit.retains_authorization_after_challenge=true\n"
         "polkit_temporary_authorization_id=x\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(obtained_authorization(c.output), c.id) << c.output;
    }
}

}  // namespace
}  // namespace valmon::auth
