/*
 * Exercises storing and fetching the hook script with SCRIPT_SET and SCRIPT_GET messages, sent
 * through ipc_process_request as an application would, inside a scoped root with an /etc
 * directory. Scripts travel caret-escaped through add_escape_char and remove_escape_char. The
 * tests compare reply texts, the bytes on disk and file modes. They cover round trips of awkward
 * content, the size limit, scripts that cannot be read whole, failed writes, unprivileged and
 * alone-mode requests, and where a SCRIPT_SET body ends.
 */
#include "daemon/src/script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"
#include "tests/support/scoped_root.h"

namespace valmond {
namespace {

class ScriptExchange : public ::testing::Test {
protected:
    // Alone mode is a process-wide switch, cleared on both sides so one test cannot leak it into
    // another.
    void SetUp() override { set_alone_mode(false); }
    void TearDown() override { set_alone_mode(false); }

    static std::string escaped(const std::string& script) {
        std::string out;
        valmon::add_escape_char(script, out);
        return out;
    }
    // What the application sends and receives, through the dispatcher of a channel.
    static std::string exchange(std::string request, bool privileged = true) {
        std::string reply;
        ipc_process_request(request, reply, privileged);
        return reply;
    }
    static std::string set(const std::string& script, bool privileged = true) {
        // The escaped script followed by the empty line forms a complete SCRIPT_SET message.
        return exchange("SCRIPT_SET\n" + escaped(script) + "\n\n", privileged);
    }
    static std::string get(bool privileged = true) {
        return exchange("SCRIPT_GET\n\n", privileged);
    }
    static std::string on_disk() {
        std::string text;
        // The read cap of 16 MiB is well above the 1 MiB script read below.
        EXPECT_TRUE(valmon::fs::read_file(valmon::paths::hook_script(), text, 1 << 24));
        return text;
    }
    static bool script_exists() { return std::filesystem::exists(valmon::paths::hook_script()); }

    // Gives each test its own root with an /etc directory inside it.
    valmon::test_support::ScopedRoot root_{"vmscript", {"/etc"}};
};

TEST_F(ScriptExchange, EveryScriptComesBackByteForByte) {
    std::string carets;
    // Caret and newline pieces in many combinations, to test the escape in both directions.
    for (const char* piece : {"^", "^^", "^\n", "^^\n", "\n^", "^^^", "\n\n", "^a^"}) {
        carets += piece;
    }
    std::string long_script;
    while (long_script.size() < 40960) {
        long_script += "echo line ^ " + std::to_string(long_script.size()) + "\n\n";
    }
    // Cut to exactly 40960 bytes, which may end in the middle of a line.
    long_script.resize(40960);
    const std::string scripts[] = {
        "#!/bin/sh\nlogger stopping\n\nsync\n",
        long_script,
        carets,
        "^" + carets + "^",
        "echo \"Stromausfall – Rechner fährt herunter ⚡\"\n",
        "echo no final newline",
        "end with a caret line^\n",
        std::string(255, 'x'),             // a whole read piece
        std::string(254, 'x') + "^\n",     // a caret and its newline across a piece's end
        std::string(510, 'x') + "^\n\n^",  // and across the second
        "\n",
        "",
    };
    // Each script must be stored byte for byte, come back escaped, and decode to the original.
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script.substr(0, 40));
        EXPECT_EQ(set(script), "SCRIPT_SET\nerror_id=1\n\n");
        EXPECT_EQ(on_disk(), script);
        const std::string reply = get();
        EXPECT_EQ(reply, "SCRIPT_GET\n" + escaped(script) + "\n\n");
        std::string decoded;
        // Removes the 11 bytes of SCRIPT_GET and its newline from the front and the 2 bytes of the
        // final newline and empty line from the end, 13 in all.
        valmon::remove_escape_char(reply.substr(11, reply.size() - 13), decoded);
        EXPECT_EQ(decoded, script);
    }
}

// The largest script the daemon sends, escaped at its worst, is stored and sent back whole; a
// larger one, which it could never send, is refused and the stored script stays.
TEST_F(ScriptExchange, TheLargestScriptComesBackALargerOneIsRefused) {
    // Only newlines, which the escape lengthens most, each becoming a caret and a newline.
    const std::string largest(valmon::kMaxScriptSize, '\n');
    EXPECT_EQ(set(largest), "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_EQ(on_disk(), largest);
    EXPECT_EQ(get(), "SCRIPT_GET\n" + escaped(largest) + "\n\n");

    // One byte over the limit is refused with error_id=0, and the stored script is kept.
    EXPECT_EQ(set(std::string(valmon::kMaxScriptSize + 1, 'x')), "SCRIPT_SET\nerror_id=0\n\n");
    EXPECT_EQ(on_disk(), largest);
}

TEST_F(ScriptExchange, TheScriptTravelsEscaped) {
    // Each newline goes out as a caret and a newline, so the body holds no empty line that would
    // end the message; a double caret goes out doubled again, while a lone caret before a letter
    // stays as it is.
    EXPECT_EQ(set("a\n\nb"), "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_EQ(get(), "SCRIPT_GET\na^\n^\nb\n\n");
    EXPECT_EQ(set("x^^y^z"), "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_EQ(get(), "SCRIPT_GET\nx^^^^y^z\n\n");
}

TEST_F(ScriptExchange, TheScriptIsExecutableByAllAndWritableByRootAlone) {
    // With a zero umask, the modes seen are the ones the daemon asks for, not masked down.
    const mode_t old_mask = ::umask(0);
    EXPECT_EQ(set("true\n"), "SCRIPT_SET\nerror_id=1\n\n");
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(valmon::paths::hook_script().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(valmon::paths::config_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ScriptExchange, AMissingScriptIsEmptyAndAnEmptyOneCreatesNothing) {
    // A missing script is sent as an empty body, and fetching it creates nothing.
    EXPECT_EQ(get(), "SCRIPT_GET\n\n\n");
    EXPECT_FALSE(script_exists());
    EXPECT_EQ(set(""), "SCRIPT_SET\nerror_id=1\n\n");
    EXPECT_FALSE(script_exists());
}

// A script the daemon cannot read whole is told as such, never sent as an empty or a shortened
// script that a Save would then write over it; reading changes nothing.
TEST_F(ScriptExchange, AScriptNotReadWholeIsToldInLinesNoScriptCanForm) {
    namespace stdfs = std::filesystem;
    // 1 MiB is the largest script sent whole; one byte more is refused as too_large.
    constexpr std::size_t kLimit = 1024 * 1024;
    const std::string path = valmon::paths::hook_script();
    const auto write = [&path](const std::string& bytes) {
        ASSERT_TRUE(valmon::fs::write_file_atomically(path, bytes, 0755));
    };
    // The length is given so the embedded NUL byte stays in the string.
    const std::string nul_script("echo a\0b\n", 9);
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"one byte over the limit", [&] { write(std::string(kLimit + 1, 'x')); }, "too_large"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "not_regular"},
        {"a directory", [&] { stdfs::create_directory(path); }, "not_regular"},
        {"a NUL byte", [&] { write(nul_script); }, "nul_byte"},
        // Reading the daemon's own memory from its start fails with EIO.
        {"a read error", [&] { stdfs::create_symlink("/proc/self/mem", path); }, "read_error"},
    };
    stdfs::create_directories(valmon::paths::config_dir());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the last case planted: a file, a FIFO, a directory or a link.
        stdfs::remove_all(path);
        c.plant();
        // symlink_status looks at the path itself, so a link is checked as a link and not by its
        // target.
        const auto before = stdfs::symlink_status(path).type();
        const std::string reply = get();
        EXPECT_EQ(reply, std::string{"SCRIPT_GET\nerror_id=0\nreason="} + c.reason + "\n\n");
        // Fetching must leave the path the same kind of file it was.
        EXPECT_EQ(stdfs::symlink_status(path).type(), before);
    }
    stdfs::remove_all(path);
    // A script of exactly the limit is still sent whole and stays on disk.
    write(std::string(kLimit, 'x'));
    EXPECT_EQ(get(), "SCRIPT_GET\n" + std::string(kLimit, 'x') + "\n\n");
    EXPECT_EQ(on_disk(), std::string(kLimit, 'x'));
}

TEST_F(ScriptExchange, AFailedWriteIsAnsweredWithZero) {
    std::filesystem::remove_all(root_.file("/etc"));  // only the last component is ever made
    std::string request = "SCRIPT_SET\necho^\n\n";
    std::string reply;
    // With /etc gone the write fails, so the call returns false and answers error_id=0, and the
    // config directory is not created.
    EXPECT_FALSE(ipc_process_request(request, reply, true));
    EXPECT_EQ(reply, "SCRIPT_SET\nerror_id=0\n\n");
    EXPECT_FALSE(std::filesystem::exists(valmon::paths::config_dir()));
}

TEST_F(ScriptExchange, OnlyPrivilegedChannelsOfTheServiceAreAnswered) {
    // A stored script, to show that the refused requests below leave it alone.
    ASSERT_EQ(set("keep\n"), "SCRIPT_SET\nerror_id=1\n\n");
    // Unprivileged channels get no reply at all, not an error reply.
    EXPECT_EQ(get(false), "");
    EXPECT_EQ(set("replaced\n", false), "");
    // In alone mode even privileged requests go unanswered.
    set_alone_mode(true);
    EXPECT_EQ(get(), "");
    EXPECT_EQ(set("replaced\n"), "");
    EXPECT_EQ(on_disk(), "keep\n");
}

TEST_F(ScriptExchange, TheBodyEndsWhereTheMessageDoes) {
    // Each row calls set_script_content directly; the rows show the body ending at the first empty
    // line, with any message after it ignored.
    const struct {
        std::string request;
        std::string stored;
    } cases[] = {
        {"SCRIPT_SET\na^\n\n\n", "a\n"},  // the script's own newline, then the empty line
        {"SCRIPT_SET\na\n\n", "a"},      {"SCRIPT_SET\na\n\nSTATUS\n\n", "a"},
        {"SCRIPT_SET\nab", ""},  // no end: all but the last two bytes
        {"SCRIPT_SET\nabcd", "ab"},
    };
    for (const auto& c : cases) {
        std::string request = c.request;
        std::string reply;
        EXPECT_TRUE(set_script_content(request, reply)) << c.request;
        EXPECT_EQ(reply, "SCRIPT_SET\nerror_id=1\n\n");
        EXPECT_EQ(on_disk(), c.stored) << c.request;
    }
    std::string reply;
    // With no newline after the marker there is no body, and the request fails with error_id=0.
    EXPECT_FALSE(set_script_content("SCRIPT_SET", reply));
    EXPECT_EQ(reply, "SCRIPT_SET\nerror_id=0\n\n");
}

}  // namespace
}  // namespace valmond
