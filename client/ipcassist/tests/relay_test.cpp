/*
 * Runs a Relay against a real listening Unix socket, with socket pairs standing in for standard
 * input and output. Each test calls start, then drives the loop by hand one turn at a time on a
 * virtual clock. After each turn it checks what the test daemon or the application side has
 * received.
 */
#include "client/ipcassist/relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/runloop/run_loop.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/sockets.h"
#include "tests/support/temp_dir.h"

namespace valpipe {
namespace {

using valmon::runloop::UniqueFd;
using valmon::test_support::received_now;

UniqueFd listening_socket(const std::string& path) {
    UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, so copying at most sizeof sun_path - 1 bytes always leaves a
    // terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A backlog of one is enough because each test connects one relay.
    EXPECT_EQ(::listen(fd.get(), 1), 0);
    return fd;
}

// The relay between a test "daemon" (a listener this test accepts on) and a socket pair that
// stands in for the relay's standard input and output.
class ValpipeRelay : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = listening_socket(path_);
        int input[2];
        int output[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output), 0);
        // The app_ ends are the test's side; the relay_ ends are handed to the Relay as its input
        // and output.
        app_in_.reset(input[0]);
        relay_in_.reset(input[1]);
        app_out_.reset(output[0]);
        relay_out_.reset(output[1]);
        loop_ = valmon::runloop::RunLoop::create(clock_);
        ASSERT_NE(loop_, nullptr);
        relay_ = std::make_unique<Relay>(*loop_, relay_in_.get(), relay_out_.get());
    }
    // The relay's destructor removes its sources from loop_, so the relay is destroyed while the
    // loop still exists.
    void TearDown() override { relay_.reset(); }

    void start() {
        ASSERT_TRUE(relay_->createSocket(path_));
        ASSERT_TRUE(relay_->createSocketRunloop());
        ASSERT_TRUE(relay_->attachInput());
        // The relay's connect has already completed against the backlog, so accept4 finds it; the
        // daemon end is non-blocking, so the test's reads from it do not wait.
        daemon_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        ASSERT_TRUE(daemon_.valid());
    }
    // One loop turn with the virtual clock moved by nothing: the relay handles only what is
    // already ready.
    void relay() { loop_->advance(clock_, std::chrono::nanoseconds::zero()); }
    void type(const std::string& text) {
        // The socket pair must take the whole text in one write; otherwise the test fails.
        ASSERT_EQ(::write(app_in_.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
        relay();
    }

    valmon::test_support::TempDir dir_{"vmrelay"};
    std::string path_ = dir_.file("/daemon.ipc");
    UniqueFd listener_;
    UniqueFd daemon_;
    UniqueFd app_in_, relay_in_, app_out_, relay_out_;
    valmon::runloop::VirtualClock clock_;
    std::unique_ptr<valmon::runloop::RunLoop> loop_;
    std::unique_ptr<Relay> relay_;
};

TEST_F(ValpipeRelay, ConnectsOnlyToASocketThatListensAtAPathThatFits) {
    // Nothing listens at this path, so connect fails.
    EXPECT_FALSE(relay_->createSocket(dir_.file("/nothing-here")));
    // The directory plus 121 more characters is longer than sun_path, so the path is refused
    // before any socket is made.
    EXPECT_FALSE(relay_->createSocket(dir_.file("/" + std::string(120, 'x'))));
    // No connection has been made yet, so there is nothing to watch.
    EXPECT_FALSE(relay_->createSocketRunloop());
    EXPECT_TRUE(relay_->createSocket(path_));
    EXPECT_FALSE(relay_->createSocket(path_));  // one connection per relay
}

TEST_F(ValpipeRelay, ForwardsEveryByteAsItArrives) {
    start();
    type("STATUS\n");
    EXPECT_EQ(received_now(daemon_.get()), "STATUS\n");
    type("\n");
    EXPECT_EQ(received_now(daemon_.get()), "\n");
    // An unfinished message ("client_") is forwarded too; the relay does not cut the stream into
    // messages.
    type("CONFIG\n\nVERSION\nclient_");
    EXPECT_EQ(received_now(daemon_.get()), "CONFIG\n\nVERSION\nclient_");
    EXPECT_FALSE(loop_->stopped());
}

// A script ending with a line break travels as "^\n" before the empty line: the request ends
// "^\n\n\n", and its last newline, wherever the reads split the request, must follow at once.
TEST_F(ValpipeRelay, ALastNewlineGoesOutWhereverTheRequestIsSplit) {
    start();
    // The body is 11 + 65522 + 4 = 65537 bytes, one more than a single 64 KiB input read. Every
    // split point from 1 to 65536 is tried.
    const std::string request = "SCRIPT_SET\n" + std::string(65537 - 11 - 4, 'e') + "^\n\n\n";
    ASSERT_EQ(request.size(), 65537u);
    for (std::size_t split = 1; split < request.size(); ++split) {
        type(request.substr(0, split));
        std::string received = received_now(daemon_.get());
        type(request.substr(split));
        received += received_now(daemon_.get());
        ASSERT_EQ(received.size(), request.size()) << "split at " << split;
        ASSERT_TRUE(received == request) << "split at " << split;
        // After each split, no input is left waiting for the socket.
        ASSERT_EQ(relay_->pending_output(), 0u);
    }
}

// A daemon that takes nothing: the relay reads no further than one read ahead of it, and
// everything arrives in order once the daemon reads again.
TEST_F(ValpipeRelay, InputWaitsWhileTheDaemonTakesNothing) {
    start();
    std::string sent;
    std::size_t offered = 0;
    for (int turn = 0; turn < 10000; ++turn) {
        // Each piece's letter cycles through a to z, so bytes out of order show up in the final
        // comparison.
        const std::string piece(4096, static_cast<char>('a' + turn % 26));
        // MSG_DONTWAIT stops the loop when the input pair is full, instead of blocking the test.
        const ssize_t n = ::send(app_in_.get(), piece.data(), piece.size(), MSG_DONTWAIT);
        relay();
        // The relay holds at most one input read of 64 KiB.
        ASSERT_LE(relay_->pending_output(), std::size_t{64 * 1024});
        if (n <= 0) {
            break;  // every buffer on the way is full
        }
        sent.append(piece, 0, static_cast<std::size_t>(n));
        offered = sent.size();
    }
    // When the writes stop, the relay still holds bytes that the daemon socket would not take.
    ASSERT_GT(relay_->pending_output(), 0u);
    ASSERT_LT(offered, std::size_t{40} << 20);  // the writes did come to a stop

    std::string received;
    // Each turn lets the relay send a little more and the daemon read it, until everything sent
    // has arrived.
    for (int turn = 0; turn < 100000 && received.size() < sent.size(); ++turn) {
        relay();
        received += received_now(daemon_.get());
    }
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST_F(ValpipeRelay, CopiesEveryByteFromTheDaemonWithoutARequest) {
    start();
    const std::string push = "STATUS_PUSH\nstate=3\n\n";
    ASSERT_EQ(::send(daemon_.get(), push.data(), push.size(), 0),
              static_cast<ssize_t>(push.size()));
    relay();
    EXPECT_EQ(received_now(app_out_.get()), push);
}

TEST_F(ValpipeRelay, ARequestLargerThanTheSocketTakesGoesOutWhole) {
    start();
    // The 1 MiB body is larger than the socket buffers, so it can only cross in many pieces.
    const std::string request = "SCRIPT_SET\ncontent=" + std::string(1 << 20, 'a') + "\n\n";
    std::string sent = request;
    std::string received;
    // The test's writes and the daemon's reads interleave, as two processes' would.
    for (int turn = 0; turn < 100000 && received.size() < request.size(); ++turn) {
        if (!sent.empty()) {
            // Non-blocking sends are refilled from what is left each turn, the way a separate
            // writer process would.
            const ssize_t n = ::send(app_in_.get(), sent.data(), sent.size(), MSG_DONTWAIT);
            if (n > 0) {
                sent.erase(0, static_cast<std::size_t>(n));
            }
        }
        relay();
        received += received_now(daemon_.get());
    }
    EXPECT_EQ(received.size(), request.size());
    EXPECT_TRUE(received == request);
}

TEST_F(ValpipeRelay, TheEndOfInputEndsItOnceEverythingHasGoneOut) {
    start();
    type("STATUS\n\nCONF");
    // Shutting down writing gives the relay end-of-file. The unfinished "CONF" still goes out, and
    // the loop stops in the same turn.
    ASSERT_EQ(::shutdown(app_in_.get(), SHUT_WR), 0);
    relay();
    EXPECT_TRUE(loop_->stopped());
    EXPECT_EQ(received_now(daemon_.get()), "STATUS\n\nCONF");
}

TEST_F(ValpipeRelay, TheDaemonClosingEndsIt) {
    start();
    ASSERT_EQ(::send(daemon_.get(), "CONFIG\n\n", 8, 0), 8);
    // Closing the daemon's end leaves the queued bytes to be read, followed by end-of-file.
    daemon_.reset();
    relay();
    EXPECT_TRUE(loop_->stopped());
    EXPECT_EQ(received_now(app_out_.get()), "CONFIG\n\n");
}

TEST_F(ValpipeRelay, InputFromARegularFileIsReadToItsEnd) {
    const std::string file = dir_.file("/requests");
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("STATUS\n\nCONFIG\n\nunfinished", f);
        std::fclose(f);
    }
    // The input is a regular file, so the relay reads it from a loop timer rather than a
    // descriptor watch.
    UniqueFd input{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    // The relay is replaced by one that reads the file.
    relay_ = std::make_unique<Relay>(*loop_, input.get(), relay_out_.get());
    start();
    relay();
    EXPECT_TRUE(loop_->stopped());
    EXPECT_EQ(received_now(daemon_.get()), "STATUS\n\nCONFIG\n\nunfinished");
}

}  // namespace
}  // namespace valpipe
