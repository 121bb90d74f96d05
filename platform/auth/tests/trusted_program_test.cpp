/*
 * Tests trusted_program as root, on a tree of real files and symbolic links under a temporary
 * directory. Each test starts from a root-owned directory and a program at usr/lib/orvane/valpipe,
 * both 0755, then changes one mode, owner or link at a time. It expects either the program's
 * canonical path or nullopt. Loops put each changed entry back before the next case, so every case
 * breaks exactly one thing in a tree that otherwise passes.
 */
#include "platform/auth/trusted_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace valmon::auth {
namespace {

namespace fs = std::filesystem;
// Any owner other than root will do; the cases use this uid to give a path to another user.
constexpr uid_t kNobody = 65534;

// A program and its directory, each with the given mode and owner, in a temporary directory.
class TrustedProgram : public ::testing::Test {
protected:
    // Giving a file to another user and back needs root, so every test is skipped otherwise; the
    // tree ends as root's with mode 0755, the state that passes.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "ownership checks need root";
        }
        fs::create_directories(dir_);
        // The unnamed stream is closed at the end of the statement, so the file exists with its
        // content before its mode is set.
        std::ofstream{program_} << "#!/bin/sh\n";
        set(dir_, 0755, 0);
        set(program_, 0755, 0);
    }
    // Group is always set to 0. lchown changes the entry itself, never a link's target. A failed
    // ASSERT here only returns from this helper, not from the test.
    static void set(const std::string& path, mode_t mode, uid_t owner) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::lchown(path.c_str(), owner, 0), 0);
    }
    // Only the owner is set, since chmod on a link would change its target instead.
    static void set_link_owner(const std::string& link, uid_t owner) {
        ASSERT_EQ(::lchown(link.c_str(), owner, 0), 0);
    }

    // Declared first so that it is built before dir_, whose initializer calls tmp_.file().
    test_support::TempDir tmp_{"auth"};
    std::string dir_ = tmp_.file("/usr/lib/orvane");
    std::string program_ = dir_ + "/valpipe";
};

TEST_F(TrustedProgram, RootOwnedProgramInRootOwnedDirectoriesPasses) {
    // The expected value goes through fs::canonical, since trusted_program returns the resolved
    // path even when the temporary directory is reached through links.
    EXPECT_EQ(trusted_program(program_), fs::canonical(program_).string());
}

TEST_F(TrustedProgram, AnythingOthersCouldChangeIsRefused) {
    const struct {
        const char* what;
        std::string path;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"program writable by group", program_, 0775, 0},
        {"program writable by others", program_, 0757, 0},
        {"program of another user", program_, 0755, kNobody},
        {"directory writable by others", dir_, 0777, 0},
        {"directory of another user", dir_, 0755, kNobody},
        {"directory above writable by group", tmp_.file("/usr/lib"), 0775, 0},
    };
    // Each case saves the mode, breaks one entry, expects refusal, then restores the saved
    // permission bits and root as owner.
    for (const auto& c : cases) {
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        set(c.path, c.mode, c.owner);
        EXPECT_EQ(trusted_program(program_), std::nullopt) << c.what;
        set(c.path, before.st_mode & 07777, 0);
    }
    // Passing again here shows that each refusal came from its own case and that every change was
    // undone.
    EXPECT_TRUE(trusted_program(program_));
}

// The link sits directly in the temporary directory and was made by root, so root owns it.
TEST_F(TrustedProgram, LinksAreCheckedAtBothEnds) {
    const std::string link = tmp_.file("/valpipe-link");
    fs::create_symlink(program_, link);
    EXPECT_EQ(trusted_program(link), fs::canonical(program_).string());

    set(program_, 0777, 0);
    // After the link is followed, the target's own mode is still checked.
    EXPECT_EQ(trusted_program(link), std::nullopt);
    set(program_, 0755, 0);

    const std::string open_dir = tmp_.file("/open");
    fs::create_directories(open_dir);
    set(open_dir, 0777, 0);
    fs::create_symlink(program_, open_dir + "/valpipe");
    // open_dir is writable by all and not sticky, so it fails as a directory on the way, even
    // though root owns the link in it.
    EXPECT_EQ(trusted_program(open_dir + "/valpipe"), std::nullopt);
}

// Links as the kernel's protected_symlinks rule would have them, and stricter: a link is
// followed only when root owns it, wherever it stands, for the last name and for a directory.
TEST_F(TrustedProgram, LinksAreFollowedOnlyWhenRootOwnsThem) {
    // Root-owned and sticky, so it counts as safe although everyone may write it.
    const std::string sticky = tmp_.file("/sticky");
    fs::create_directories(sticky);
    set(sticky, 01777, 0);
    const std::string locked = tmp_.file("/locked");
    fs::create_directories(locked);
    set(locked, 0755, 0);
    // Sticky like the first, but owned by another user, so it fails as a directory on the way.
    const std::string user_sticky = tmp_.file("/user-sticky");
    fs::create_directories(user_sticky);
    set(user_sticky, 01777, kNobody);
    const std::string program = fs::canonical(program_).string();
    const struct {
        const char* what;
        std::string link;
        std::string target;
        uid_t owner;
        std::string checked;  // the path given to the check; the link when empty
        bool trusted;
    } cases[] = {
        {"root's link in a sticky open directory", sticky + "/a", program_, 0, "", true},
        {"another user's link in a sticky open directory", sticky + "/b", program_, kNobody, "",
         false},
        {"another user's link in root's directory", locked + "/c", program_, kNobody, "", false},
        {"root's link in another user's sticky directory", user_sticky + "/d", program_, 0, "",
         false},
        {"root's relative link", locked + "/e", "../usr/lib/orvane/valpipe", 0, "", true},
        {"root's link as a directory", locked + "/lib", tmp_.file("/usr/lib"), 0,
         locked + "/lib/orvane/valpipe", true},
        {"another user's link as a directory", sticky + "/lib", tmp_.file("/usr/lib"), kNobody,
         sticky + "/lib/orvane/valpipe", false},
        {"root's link to another user's link", locked + "/f", sticky + "/b", 0, "", false},
        {"link to a link of root's", locked + "/g", sticky + "/a", 0, "", true},
        {"link to itself", locked + "/h", locked + "/h", 0, "", false},
        {"link to a directory", locked + "/i", dir_, 0, "", false},
    };
    // All links are made before any is checked, so cases whose target is another case's link ("f",
    // "g") find that link in place.
    for (const auto& c : cases) {
        fs::create_symlink(c.target, c.link);
        set_link_owner(c.link, c.owner);
    }
    // "link to itself" keeps following until the link count passes its limit. "link to a
    // directory" ends on a directory, not a regular file.
    for (const auto& c : cases) {
        const std::optional<std::string> expected =
            c.trusted ? std::optional<std::string>{program} : std::nullopt;
        EXPECT_EQ(trusted_program(c.checked.empty() ? c.link : c.checked), expected) << c.what;
    }
    // Names that climb are resolved from the directory they are reached in.
    EXPECT_EQ(trusted_program(locked + "/../usr/lib/orvane/valpipe"), program);
    // locked/lib is root's link to usr/lib. The ".." after it climbs from the target, to usr, not
    // back to locked.
    EXPECT_EQ(trusted_program(locked + "/lib/../lib/orvane/./valpipe"), program);
    // The other user's link is met before the ".." that would climb past it, so the path fails
    // there.
    EXPECT_EQ(trusted_program(sticky + "/lib/../../usr/lib/orvane/valpipe"), std::nullopt);
}

// Paths refused in turn: a missing name, a relative path, an empty path, and a directory instead
// of a regular file.
TEST_F(TrustedProgram, MissingRelativeAndNonRegularPathsAreRefused) {
    EXPECT_EQ(trusted_program(dir_ + "/absent"), std::nullopt);
    EXPECT_EQ(trusted_program("usr/lib/orvane/valpipe"), std::nullopt);
    EXPECT_EQ(trusted_program(""), std::nullopt);
    EXPECT_EQ(trusted_program(dir_), std::nullopt);
}

}  // namespace
}  // namespace valmon::auth
