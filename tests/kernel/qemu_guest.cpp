/*
 * Finds the emulator and a kernel on the host and runs the guest. installed_kernel picks the
 * newest kernel that has both a readable /boot image and a modules.dep. qemu_program searches PATH
 * for the emulator. QemuGuest spawns it with the console written to a file, waits for it to end,
 * and kills and reaps it when destroyed while it still runs. boot must succeed before ended has
 * anything to wait on.
 */
#include "tests/kernel/qemu_guest.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tests/e2e/daemon_harness.h"

namespace valmon::kernel_test {

namespace fs = std::filesystem;

std::optional<InstalledKernel> installed_kernel() {
    std::optional<InstalledKernel> newest;
    std::error_code ec;
    // If /lib/modules cannot be read, ec is set, the loop sees no entries, and the result is
    // nullopt.
    for (const auto& entry : fs::directory_iterator("/lib/modules", ec)) {
        const std::string version = entry.path().filename().string();
        const std::string image = "/boot/vmlinuz-" + version;
        if (!fs::is_regular_file(image, ec) || ::access(image.c_str(), R_OK) != 0 ||
            !fs::exists(entry.path() / "modules.dep", ec)) {
            continue;
        }
        // strverscmp compares number runs by value. "6.10.0" beats "6.9.0", where plain string
        // order would pick 6.9.
        if (!newest || ::strverscmp(version.c_str(), newest->version.c_str()) > 0) {
            newest = InstalledKernel{.version = version, .image = image};
        }
    }
    return newest;
}

std::optional<std::string> qemu_program() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the two usual directories.
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string program = dir + "/qemu-system-x86_64";
        // Empty PATH entries are skipped rather than being read as the root directory.
        if (!dir.empty() && ::access(program.c_str(), X_OK) == 0) {
            return program;
        }
    }
    return std::nullopt;
}

QemuGuest::~QemuGuest() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool QemuGuest::boot(const std::string& qemu, const InstalledKernel& kernel,
                     const std::string& initramfs, const std::string& console_file) {
    // Truncating the file keeps only this boot's output in the console file.
    const runloop::UniqueFd console{
        ::open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    // The emulator reads its input from /dev/null, not from the test's terminal.
    const runloop::UniqueFd nothing{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (!console || !nothing) {
        return false;
    }
    // The guest ends by powering off; a panic reboots at once (panic=-1), which -no-reboot
    // turns into QEMU's end too.
    const auto pid = runloop::spawn_process(
        {qemu, "-accel", "tcg", "-m", "512", "-nographic", "-no-reboot", "-nic", "none", "-kernel",
         kernel.image, "-initrd", initramfs, "-append", "console=ttyS0 panic=-1 quiet"},
        {.stdin_fd = nothing.get(), .stdout_fd = console.get(), .stderr_fd = console.get()});
    if (!pid) {
        return false;
    }
    pid_ = *pid;
    return true;
}

bool QemuGuest::ended(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return false;
    }
    const auto status = e2e::wait_exit(pid_, timeout);
    // The pid is cleared in either case, so a second call returns false.
    pid_ = -1;
    return status.has_value();
}

}  // namespace valmon::kernel_test
