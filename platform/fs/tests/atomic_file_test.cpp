/*
 * Tests replacement, leftover removal and bounded reads in a temporary directory. A crash or
 * failure is made in a forked child under RLIMIT_FSIZE. Writing past that limit raises SIGXFSZ,
 * whose default action kills the child; with the signal ignored, the write fails with EFBIG
 * instead.
 */
#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace valmon::fs {
namespace {

namespace stdfs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    std::string read_back() const {
        std::string out;
        EXPECT_TRUE(read_file(path_, out, 1 << 24));
        return out;
    }
    // Counts every entry in the directory, so a leftover temporary shows.
    int entries() const {
        return static_cast<int>(std::distance(stdfs::directory_iterator(dir_.path()), {}));
    }

    // Runs a rewrite in a child that may write at most `limit` bytes to any file.
    int rewrite_with_file_size_limit(rlim_t limit, bool die_on_limit) const {
        // The limit and signal setting apply only to the forked child, never to the test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, die_on_limit ? SIG_DFL : SIG_IGN);
            // Soft and hard limits are equal. The 1 MiB content then passes a 4096-byte limit
            // partway through the write, before any rename.
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            const bool ok = write_file_atomically(path_, std::string(1 << 20, 'n'), 0644);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The raw status is returned so that callers can tell a kill from an exit.
        return status;
    }

    test_support::TempDir dir_{"atomic"};
    std::string path_ = dir_.file("/file");
};

TEST_F(AtomicFileTest, ReplacesContentAndMode) {
    ASSERT_TRUE(write_file_atomically(path_, "old\n", 0600));
    ASSERT_TRUE(write_file_atomically(path_, "new\n", 0644));
    EXPECT_EQ(read_back(), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // One entry: the old file was replaced and no temporary remains.
    EXPECT_EQ(entries(), 1);
}

TEST_F(AtomicFileTest, CrashInTheMiddleOfTheWriteKeepsTheOldFile) {
    ASSERT_TRUE(write_file_atomically(path_, "old\n", 0644));
    const int status = rewrite_with_file_size_limit(4096, true);
    // The child was killed before rename, so the old file stays and its temporary remains as a
    // second entry.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_back(), "old\n");

    // The writer's next start takes away the temporary file the crash left.
    EXPECT_EQ(entries(), 2);
    remove_interrupted_writes(dir_.path(), [](std::string_view name) { return name == "file"; });
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(read_back(), "old\n");
}

TEST_F(AtomicFileTest, OnlyTemporariesOfTheNamedFilesAreRemoved) {
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"file.a1B2c3", true},     {"file", false},         {"file.corrupt", false},
        {"file.corrupt.1", false}, {"file.a1B2c", false},   {"file.a1B2c34", false},
        {"file.a1-2c3", false},    {"other.a1B2c3", false}, {"file.a1B2c3.a1B2c3", false},
    };
    for (const auto& c : cases) {
        // Each name is itself written atomically, so each exists as a regular file.
        ASSERT_TRUE(write_file_atomically(dir_.file("/") + c.name, "x", 0644));
    }
    // Its name matches, but as a directory it must survive the cleanup.
    stdfs::create_directory(dir_.file("/file.D1r2c3"));
    remove_interrupted_writes(dir_.path(), [](std::string_view name) { return name == "file"; });
    for (const auto& c : cases) {
        EXPECT_EQ(stdfs::exists(dir_.file("/") + c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(stdfs::is_directory(dir_.file("/file.D1r2c3")));
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    ASSERT_TRUE(write_file_atomically(path_, "old\n", 0644));
    // With SIGXFSZ ignored, write fails, so the temporary is unlinked and the child exits 1.
    const int status = rewrite_with_file_size_limit(4096, false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_back(), "old\n");
    EXPECT_EQ(entries(), 1);
}

TEST_F(AtomicFileTest, ReadIsBounded) {
    ASSERT_TRUE(write_file_atomically(path_, std::string(100, 'x'), 0644));
    std::string out = "untouched";
    // 100 bytes exceed a bound of 99; `out` keeps its old value.
    EXPECT_FALSE(read_file(path_, out, 99));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(read_file(path_, out, 100));
    EXPECT_FALSE(read_file(dir_.file("/missing"), out, 100));
}

TEST_F(AtomicFileTest, MissingDirectoryFails) {
    // mkostemp cannot create a file in a missing directory.
    EXPECT_FALSE(write_file_atomically(dir_.file("/no/such/file"), "x", 0644));
}

}  // namespace
}  // namespace valmon::fs
