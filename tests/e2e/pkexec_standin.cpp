// pkexec's part in the window's prompt scenarios, installed set-user-id root under a test's root
// as ROOT/usr/bin/pkexec, runnable by the unprivileged test user's group alone. As pkexec does, it
// stays the user's process while the password is asked for and becomes root only to run the
// program: the one it may run here, the relay at its pinned path under the same root, with its
// one argument and an empty environment. It records each call in ROOT/ctl/calls.log; while
// ROOT/ctl/pkexec.hold exists it writes its pid and that of a child of its own to pkexec.pid and
// pkexec.child, and waits, as a prompt that nobody answers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kNotRun = 127;

}  // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return kNotRun;
    }
    const fs::path root = self.parent_path().parent_path().parent_path();
    const fs::path ctl = root / "ctl";
    const std::string relay = (root / "usr/lib/orvane/valpipe").string();
    {
        std::ofstream log(ctl / "calls.log", std::ios::app);
        log << "pkexec";
        for (int i = 1; i < argc; ++i) {
            log << ' ' << argv[i];
        }
        log << '\n';
    }
    if (argc != 4 || std::string{argv[1]} != "--disable-internal-agent" || argv[2] != relay) {
        return kNotRun;
    }
    if (fs::exists(ctl / "pkexec.hold")) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        std::ofstream(ctl / "pkexec.pid") << ::getpid() << '\n';
        std::ofstream(ctl / "pkexec.child") << child << '\n';
        while (fs::exists(ctl / "pkexec.hold")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
        return kNotRun;
    }
    char* const arguments[] = {argv[2], argv[3], nullptr};
    char* const environment[] = {nullptr};
    ::execve(argv[2], arguments, environment);
    return kNotRun;
}
