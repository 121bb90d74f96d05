/*
 * Runs the service scenario in the guest. It waits for udevd's control socket, starts the gadget
 * before the daemon, and connects a client to the user socket. It then prints records in a fixed
 * order: STATUS once connected, the writes log, the pushes after mains failure, unplug and plug,
 * and how the daemon stopped. Each step starts from the state the previous one left, so "service
 * plugged" expects the UPS still on battery.
 */
#include <sys/stat.h>

#include "platform/paths/paths.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/fault_harness.h"
#include "tests/kernel/console_record.h"
#include "tests/kernel/daemon_peer.h"
#include "tests/kernel/guest_gadget.h"
#include "tests/kernel/guest_scenarios.h"
#include "tests/support/files.h"

namespace valmon::kernel_test {
namespace {

constexpr const char* kDaemon = "/bin/valmond";
constexpr const char* kWritesLog = "/tmp/service-writes";
// libudev sends its monitors udevd's events only when udevd's control socket exists as the
// monitor is made.
constexpr const char* kUdevdControl = "/run/udev/control";
constexpr std::string_view kAcPresent = "0x84:0x04/0x84:0x24/0x84:0x02/0x85:0xD0";
// The alarm setting's report: the last the daemon writes at connection.
constexpr std::string_view kAlarmReport = "4 ";

// A plain file at that path does not count; only a socket does.
bool udevd_listens() {
    struct stat st {};
    return ::stat(kUdevdControl, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The log is read afresh on each poll. Once the alarm report's line is there, the whole connection
// sequence has been written.
bool alarm_written() {
    for (const auto& line : test_support::read_lines(kWritesLog)) {
        if (line.starts_with(kAlarmReport)) {
            return true;
        }
    }
    return false;
}

// Sends the gadget `commands`, then prints the pushes that come until one satisfies `wanted`.
void print_pushes(const std::string& name, Gadget& gadget, std::string_view commands,
                  const DaemonPeer& peer, const std::function<bool(const std::string&)>& wanted) {
    if (!gadget.send(commands)) {
        print_record(name, "the gadget took no commands\n");
        return;
    }
    const Pushes pushes = pushes_until(peer, wanted);
    // When nothing matched, the note follows the pushes that did come, so the host sees what
    // arrived instead.
    print_record(name, pushes.messages + (pushes.found ? "" : "(no such push in time)\n"));
}

void run_with_udevd(const std::string& profile) {
    Gadget gadget;
    if (!gadget.start(profile, kWritesLog)) {
        print_record("service", "the gadget's hidraw device did not appear\n");
        return;
    }
    const e2e::TempRoot root;
    e2e::Valmond daemon{kDaemon};
    e2e::SocketClient client;
    if (!daemon.start() || !client.connect(paths::user_socket())) {
        print_record("service", "the daemon did not start listening\n");
        return;
    }
    const DaemonPeer peer = peer_of(client);
    print_record("service status",
                 status_once_connected(peer).value_or("no STATUS once connected\n"));
    // The result is ignored because the log is printed either way, and the host's comparison shows
    // a missing write.
    e2e::wait_until(alarm_written, kUpsTimeout);
    print_record("service writes", e2e::file_text(kWritesLog).value_or(""));

    // The value change and the input command go in one write. Only a push showing ac_present=no
    // ends the wait.
    print_pushes("service mains failed", gadget, "set " + std::string{kAcPresent} + " 0\ninput 3\n",
                 peer, [](const std::string& m) { return e2e::has_line(m, "ac_present=no"); });
    print_pushes("service unplugged", gadget, "unplug\n", peer,
                 [](const std::string& m) { return e2e::has_line(m, "state=3"); });
    print_pushes("service plugged", gadget, "plug\n", peer, says_connected);

    // The daemon is stopped before the gadget quits. The gadget's quit result is not reported.
    print_record("service stopped",
                 e2e::exited_cleanly(daemon.stop()) ? "cleanly\n" : "not cleanly\n");
    gadget.quit();
}

}  // namespace

void run_service_scenario(const std::string& profile) {
    // This must hold before the daemon makes its monitor; otherwise udevd's events never reach it,
    // and plugging back would go unseen.
    if (!e2e::wait_until(udevd_listens, kUpsTimeout)) {
        print_record("service", "udevd did not start\n");
        return;
    }
    run_with_udevd(profile);
}

}  // namespace valmon::kernel_test
