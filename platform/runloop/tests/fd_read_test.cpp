/*
 * Tests read_available() on blocking pipes. It must return what has been written so far without
 * waiting for more, report the end only once the writer is closed and the data read, and stop at
 * the byte limit.
 */
#include "platform/runloop/fd_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/runloop/unique_fd.h"

namespace valmon::runloop {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Blocking on purpose: a read that waited for more data would hang these tests rather than return.
Pipe make_blocking_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    return {UniqueFd{fds[0]}, UniqueFd{fds[1]}};
}

void put(const UniqueFd& fd, const std::string& text) {
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(ReadAvailable, TakesEverythingWrittenSoFarWithoutWaitingForMore) {
    Pipe p = make_blocking_pipe();
    put(p.write_end, "SCRIPT_SET\necho^\n\n");
    put(p.write_end, "\n");  // written separately, read with the rest
    std::string out;
    const ReadResult r = read_available(p.read_end.get(), out, 1 << 20);
    EXPECT_EQ(out, "SCRIPT_SET\necho^\n\n\n");
    EXPECT_FALSE(r.end);
    EXPECT_FALSE(r.error);
}

TEST(ReadAvailable, ReportsTheEndAfterTheLastBytes) {
    Pipe p = make_blocking_pipe();
    put(p.write_end, "STATUS\n\n");
    p.write_end.reset();
    std::string out;
    const ReadResult r = read_available(p.read_end.get(), out, 1 << 20);
    EXPECT_EQ(out, "STATUS\n\n");
    EXPECT_EQ(r.bytes, 8u);
    EXPECT_TRUE(r.end);
}

TEST(ReadAvailable, StopsAtTheLimit) {
    Pipe p = make_blocking_pipe();
    put(p.write_end, std::string(100, 'x'));
    std::string out;
    // Limit 40 of 100 bytes: exactly 40 are appended, and end stays false since 60 remain.
    const ReadResult r = read_available(p.read_end.get(), out, 40);
    EXPECT_EQ(r.bytes, 40u);
    EXPECT_EQ(out.size(), 40u);
    EXPECT_FALSE(r.end);
}

}  // namespace
}  // namespace valmon::runloop
