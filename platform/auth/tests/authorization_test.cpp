/*
 * Tests the polkit helpers on fixed inputs: reading the start time from /proc stat text, naming
 * this process, the argument list each command is built with, which pkcheck output counts as an
 * authorization the unlock obtained, and when a --list-temp listing shows that authorization as
 * held by this very process.
 */
#include "platform/auth/authorization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scoped_root.h"

namespace valmon::auth {
namespace {

// The start time is field 22, counting the state letter after the last closing parenthesis as
// field 3; in the first case that gives 987654.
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
    // The third case ends at field 22 and still reads; the others fail on too few fields, a name
    // without parentheses, a digit followed by other text, or empty input.
    for (const auto& c : cases) {
        EXPECT_EQ(start_time_from_stat(c.stat), c.start) << c.stat;
    }
}

TEST(Authorization, CurrentProcessNamesThisProcess) {
    const std::optional<unix_process> self = current_process();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->uid, ::getuid());
    // The struct's default start time is zero, so a positive value shows it was read from stat.
    EXPECT_GT(self->start_time, 0U);
}

TEST(Authorization, CommandsUsePolkitsToolsOnOurAction) {
    // The helpers' tool paths must equal root.file of the usual locations while this scoped root
    // is in place.
    const test_support::ScopedRoot root("auth", {});
    // The --process argument is pid, start time and uid joined by commas.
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
    EXPECT_EQ(list_authorizations_command(),
              (std::vector<std::string>{root.file("/usr/bin/pkcheck"), "--list-temp"}));
    // Without root, pkexec and its flag that refuses a terminal prompt are put in front; as root,
    // the command runs as given.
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
    // Both keys must be present and the id non-empty; lines may come in either order, and values
    // are unescaped too, \56 and \55 becoming . and - in the second case.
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
    // In the last case the plain retains key matches after unescaping, but
    // polkit_temporary_authorization_id differs from the id key, so no id is found.
    for (const auto& c : cases) {
        EXPECT_EQ(obtained_authorization(c.output), c.id) << c.output;
    }
}

// pkcheck lists one block for each temporary authorization of the session. polkit reuses ids
// after a restart, so the lock's id counts only where polkit lists it on our action for this
// very process.
TEST(Authorization, AListedAuthorizationIsTheLocksOnlyWhenHeldByThisProcess) {
    const unix_process self{4242, 98765, 1000};
    // Builds one block as pkcheck --list-temp prints it, with id, action and subject on
    // consecutive lines, the order holds_authorization relies on.
    const auto block = [](std::string_view id, std::string_view action, std::string_view subject) {
        return "authorization id: " + std::string{id} +
               "\naction:           " + std::string{action} +
               "\nsubject:          " + std::string{subject} +
               "\nobtained:         3 sec ago (Tue 16 Dec 2025 10:00:00 AM UTC)\n"
               "expires:          4 min 57 sec from now (Tue 16 Dec 2025 10:05:00 AM UTC)\n\n";
    };
    // The subject names pid 4242 and start time 98765, matching self.
    const std::string ours = block("tmpauthz7", kActionId, "unix-process:4242:98765 (orvane)");
    const struct {
        const char* what;
        std::string listing;
        // When the action or subject line is missing, that field reads as empty and the block does
        // not count.
        bool held;
    } cases[] = {
        {"ours", ours, true},
        {"ours after another's",
         block("tmpauthz6", kActionId, "unix-process:77:98765 (orvane)") + ours, true},
        {"unreadable command line",
         block("tmpauthz7", kActionId, "unix-process:4242:98765 (cannot read cmdline)"), true},
        {"another process", block("tmpauthz7", kActionId, "unix-process:4243:98765 (orvane)"),
         false},
        {"an earlier process of the same id",
         block("tmpauthz7", kActionId, "unix-process:4242:98764 (orvane)"), false},
        {"a start time that only begins alike",
         block("tmpauthz7", kActionId, "unix-process:4242:987650 (orvane)"), false},
        {"another action", block("tmpauthz7", "org.example.other", "unix-process:4242:98765 (x)"),
         false},
        {"another id", block("tmpauthz70", kActionId, "unix-process:4242:98765 (orvane)"), false},
        {"a session's subject", block("tmpauthz7", kActionId, "unix-session:c2"), false},
        // A command line holding a newline can print what looks like a block of its own.
        {"listed twice",
         block("tmpauthz7", kActionId,
               "unix-process:77:5 (sh -c\n\nauthorization id: tmpauthz7\naction:           " +
                   std::string{kActionId} + "\nsubject:          unix-process:4242:98765 ( x)"),
         false},
        {"cut short", "authorization id: tmpauthz7\naction:           " + std::string{kActionId},
         false},
        {"nothing listed", "", false},
    };
    // The subject is compared only up to its first space, so 987650 does not match 98765; in the
    // listed-twice case the command line adds a second tmpauthz7 line, and two finds give false
    // even though the last block looks right.
    for (const auto& c : cases) {
        EXPECT_EQ(holds_authorization(c.listing, "tmpauthz7", self), c.held) << c.what;
    }
}

}  // namespace
}  // namespace valmon::auth
