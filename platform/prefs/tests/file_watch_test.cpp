/*
 * Checks a FileWatch on one preference file path, driven by a run loop on a virtual clock. The
 * callback only counts notices, and serve drains that count after one pass of the loop, so each
 * step asserts how many notices that pass delivered.
 */
#include "platform/prefs/file_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace valmon::prefs {
namespace {

class PrefsFileWatch : public ::testing::Test {
protected:
    void SetUp() override {
        loop_ = runloop::RunLoop::create(clock_);
        ASSERT_NE(loop_, nullptr);
        watch_ = FileWatch::create(*loop_, path(), [this] { ++notices_; });
        ASSERT_NE(watch_, nullptr);
    }
    void TearDown() override { watch_.reset(); }

    std::string path() const { return dir_.file("/PowerManagement.plist"); }
    // Serves whatever is ready; with a virtual clock nothing waits.
    int serve() {
        loop_->advance(clock_, std::chrono::milliseconds{1});
        // std::exchange returns the count and zeroes it, so notices from one step never carry into
        // the next.
        return std::exchange(notices_, 0);
    }

    test_support::TempDir dir_{"vmwatch"};
    runloop::VirtualClock clock_;
    std::unique_ptr<runloop::RunLoop> loop_;
    std::unique_ptr<FileWatch> watch_;
    int notices_{0};
};

TEST_F(PrefsFileWatch, ReplacedOrRewrittenFileGivesOneNoticeOthersNone) {
    EXPECT_EQ(serve(), 0);

    ASSERT_TRUE(fs::write_file_atomically(path(), "a", 0644));
    EXPECT_EQ(serve(), 1);

    // An in-place rewrite through ofstream, with no rename, must notify as well.
    std::ofstream(path()) << "b";
    EXPECT_EQ(serve(), 1);

    // Two changes before the loop looks: one notice.
    ASSERT_TRUE(fs::write_file_atomically(path(), "c", 0644));
    ASSERT_TRUE(fs::write_file_atomically(path(), "d", 0644));
    EXPECT_EQ(serve(), 1);

    // The other file of the same directory, and a name that merely starts the same.
    ASSERT_TRUE(fs::write_file_atomically(dir_.file("/PowerManagement.X.plist"), "e", 0644));
    ASSERT_TRUE(fs::write_file_atomically(path() + ".bak", "f", 0644));
    // Neither the sibling file nor the .bak name matches the watched path exactly, so neither
    // gives a notice.
    EXPECT_EQ(serve(), 0);

    // Once the watch is destroyed, the write below reaches no callback.
    watch_.reset();
    ASSERT_TRUE(fs::write_file_atomically(path(), "g", 0644));
    EXPECT_EQ(serve(), 0);
}

TEST_F(PrefsFileWatch, NoWatchWithoutTheDirectory) {
    // Creation returns null when the file's directory does not exist.
    EXPECT_EQ(FileWatch::create(*loop_, dir_.file("/missing/PowerManagement.plist"), [] {}),
              nullptr);
}

}  // namespace
}  // namespace valmon::prefs
