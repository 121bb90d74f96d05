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
constexpr uid_t kNobody = 65534;

// A program and its directory, each with the given mode and owner, in a temporary directory.
class TrustedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "ownership checks need root";
        }
        fs::create_directories(dir_);
        std::ofstream{program_} << "#!/bin/sh\n";
        set(dir_, 0755, 0);
        set(program_, 0755, 0);
    }
    static void set(const std::string& path, mode_t mode, uid_t owner) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::lchown(path.c_str(), owner, 0), 0);
    }

    test_support::TempDir tmp_{"auth"};
    std::string dir_ = tmp_.file("/usr/lib/orvane");
    std::string program_ = dir_ + "/valpipe";
};

TEST_F(TrustedProgram, RootOwnedProgramInRootOwnedDirectoriesPasses) {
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
    for (const auto& c : cases) {
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        set(c.path, c.mode, c.owner);
        EXPECT_EQ(trusted_program(program_), std::nullopt) << c.what;
        set(c.path, before.st_mode & 07777, 0);
    }
    EXPECT_TRUE(trusted_program(program_));
}

TEST_F(TrustedProgram, LinksAreCheckedAtBothEnds) {
    const std::string link = tmp_.file("/valpipe-link");
    fs::create_symlink(program_, link);
    EXPECT_EQ(trusted_program(link), fs::canonical(program_).string());

    set(program_, 0777, 0);
    EXPECT_EQ(trusted_program(link), std::nullopt);
    set(program_, 0755, 0);

    const std::string open_dir = tmp_.file("/open");
    fs::create_directories(open_dir);
    set(open_dir, 0777, 0);
    fs::create_symlink(program_, open_dir + "/valpipe");
    EXPECT_EQ(trusted_program(open_dir + "/valpipe"), std::nullopt);
}

TEST_F(TrustedProgram, MissingRelativeAndNonRegularPathsAreRefused) {
    EXPECT_EQ(trusted_program(dir_ + "/absent"), std::nullopt);
    EXPECT_EQ(trusted_program("usr/lib/orvane/valpipe"), std::nullopt);
    EXPECT_EQ(trusted_program(""), std::nullopt);
    EXPECT_EQ(trusted_program(dir_), std::nullopt);
}

}  // namespace
}  // namespace valmon::auth
