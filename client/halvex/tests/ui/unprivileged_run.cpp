/*
 * Runs the current test binary again as an unprivileged user in a new session whose controlling
 * terminal is a fresh pseudo-terminal, and returns that run's exit status. The parent opens and
 * unlocks the master side, finds its own executable through /proc/self/exe, forks and waits. The
 * child becomes session leader, takes the slave side as its controlling terminal, hands it to the
 * unprivileged user, drops groups, group and user in that order, and execs itself with the same
 * arguments.
 */
#include "client/halvex/tests/ui/unprivileged_run.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace valmon::halvex::test {

int run_unprivileged_with_terminal(char** argv) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const std::string side = ::ptsname(terminal);
    std::string self(PATH_MAX, '\0');
    // readlink does not add a terminating null; one byte is left free and the returned length
    // trims the buffer.
    const ssize_t size = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (size <= 0) {
        std::perror("/proc/self/exe");
        return 1;
    }
    self.resize(std::size_t(size));
    const pid_t child = ::fork();
    if (child == 0) {
        // The first terminal a session leader opens becomes its controlling terminal.
        const int own = ::setsid() < 0 ? -1 : ::open(side.c_str(), O_RDWR);
        // Supplementary groups and the group are dropped before the user, because after setresuid
        // the process can no longer change them.
        if (own < 0 || ::ioctl(own, TIOCSCTTY, 0) != 0 ||
            ::fchown(own, kUnprivilegedUser, kUnprivilegedGroup) != 0 ||
            ::setgroups(0, nullptr) != 0 ||
            ::setresgid(kUnprivilegedGroup, kUnprivilegedGroup, kUnprivilegedGroup) != 0 ||
            ::setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0) {
            std::perror("unprivileged session");
            ::_exit(1);
        }
        ::close(own);
        ::execv(self.c_str(), argv);
        std::perror("exec");
        ::_exit(1);
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    ::close(terminal);
    // A failed fork, a failed wait or an end by signal all give 1.
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace valmon::halvex::test
