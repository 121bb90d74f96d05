#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace valmon::kernel_test {

// An installed Debian kernel: its version (its directory in /lib/modules) and its image.
struct InstalledKernel {
    std::string version;
    std::string image;
};

// The newest kernel with both its image in /boot and its modules; nullopt when there is none.
std::optional<InstalledKernel> installed_kernel();

// qemu-system-x86_64 on the PATH; nullopt when it is not installed.
std::optional<std::string> qemu_program();

// A QEMU guest booting a kernel into an initramfs, without network or display, emulating its CPU
// (the machines it runs on have no KVM). Its serial console goes to a file.
class QemuGuest {
public:
    QemuGuest() = default;
    ~QemuGuest();  // a guest still running is killed
    QemuGuest(const QemuGuest&) = delete;
    QemuGuest& operator=(const QemuGuest&) = delete;

    bool boot(const std::string& qemu, const InstalledKernel& kernel, const std::string& initramfs,
              const std::string& console_file);
    // True when QEMU ended by itself within the time-out, as it does when the guest powers off
    // or panics; otherwise it is killed.
    bool ended(std::chrono::milliseconds timeout);

private:
    pid_t pid_{-1};
};

}  // namespace valmon::kernel_test
