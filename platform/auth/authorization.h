#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may change the daemon's settings, decided by polkit: the commands the application runs to
// open its lock and to start the relay on the privileged socket. Running as root, it needs
// neither.
namespace valmon::auth {

// The one action of the policy in packaging/polkit: it pins the relay's path for pkexec, and the
// lock's check asks for it, so an open lock (auth_admin_keep) also covers the relay's start.
inline constexpr std::string_view kActionId = "com.qorvix.orvane.valpipe";

bool running_as_root();
// Root at work for another user: started through pkexec (PKEXEC_UID names who asked) or with a
// real user that is not root. Such a process does only what the password was asked for.
bool running_for_another_user();

// A process as polkit names it: id, start time (clock ticks after boot) and user. The start time
// tells a process apart from a later one with the same id.
struct unix_process {
    pid_t pid{0};
    std::uint64_t start_time{0};
    uid_t uid{0};
};
// This process, or nullopt when its start time cannot be read.
std::optional<unix_process> current_process();
// The start time in the text of /proc/PID/stat; nullopt when the text is malformed.
std::optional<std::uint64_t> start_time_from_stat(std::string_view stat);

// pkcheck on the action for `process`, with an authentication prompt when polkit asks for one.
std::vector<std::string> unlock_command(const unix_process& process);
// The id of the temporary authorization that a successful pkcheck obtained with its prompt, read
// from what it printed; nullopt when it obtained none (one that was already there is another's).
std::optional<std::string> obtained_authorization(std::string_view pkcheck_output);
// pkcheck listing the temporary authorizations of the session it runs in.
std::vector<std::string> list_authorizations_command();
// Whether `listing`, as that command printed it, shows the temporary authorization `id` on our
// action held by `process`. polkit numbers them afresh each time it starts, so after a restart the
// id the lock obtained may name another process's authorization. An id listed more than once (a
// command line can hold a line that looks like one) tells nothing: false.
bool holds_authorization(std::string_view listing, const std::string& id,
                         const unix_process& process);
// Drops the one temporary authorization `id`, and no other of the session.
std::vector<std::string> revoke_command(const std::string& id);
// The relay on `socket`: through pkexec, or directly as root. `relay` is the path the policy pins,
// already checked; pkexec never falls back to a password prompt in a terminal.
std::vector<std::string> relay_command(bool as_root, const std::string& relay,
                                       const std::string& socket);
// The installer on `package` for the system ("/"), the same way. `installer` is its pinned path.
std::vector<std::string> installer_command(bool as_root, const std::string& installer,
                                           const std::string& package);

}  // namespace valmon::auth
