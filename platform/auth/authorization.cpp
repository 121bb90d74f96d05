#include "platform/auth/authorization.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/paths/paths.h"
#include "platform/runloop/process_group.h"

namespace valmon::auth {

namespace {

// pkcheck prints each detail of its answer as KEY=VALUE, every character but letters, digits and
// "_" written as "\" and its octal code.
constexpr std::string_view kObtainedKey = "polkit.retains_authorization_after_challenge";
constexpr std::string_view kIdKey = "polkit.temporary_authorization_id";
// pkcheck lists each temporary authorization as a block of "FIELD:" lines, the value after
// padding; the subject is polkit's name of the process ("unix-process:PID:START") and its command
// line in parentheses.
constexpr std::string_view kListedId = "authorization id:";
constexpr std::string_view kListedAction = "action:";
constexpr std::string_view kListedSubject = "subject:";
// The revoke is a short call to polkit; a bus that does not answer ends it.
constexpr int kRevokeReplyMs = 10000;

std::string unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned code = 0;
        std::size_t digits = 0;
        while (text[at] == '\\' && digits < 3 && at + 1 + digits < text.size() &&
               text[at + 1 + digits] >= '0' && text[at + 1 + digits] <= '7') {
            code = code * 8 + unsigned(text[at + 1 + digits] - '0');
            ++digits;
        }
        if (digits == 0) {
            plain += text[at];
        } else {
            plain += char(code & 0xff);
            at += digits;
        }
    }
    return plain;
}

// A program run as root: through pkexec, which runs it only at the path the policy pins. Without
// a graphical agent it refuses at once instead of asking in the terminal the window came from.
std::vector<std::string> as_root_command(bool as_root, std::vector<std::string> command) {
    if (!as_root) {
        command.insert(command.begin(), {paths::pkexec_tool(), "--disable-internal-agent"});
    }
    return command;
}

// The value of `line` when it is the field `name`, without the padding; empty otherwise.
std::string_view listed_field(std::string_view line, std::string_view name) {
    if (!line.starts_with(name)) {
        return {};
    }
    line.remove_prefix(name.size());
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

}  // namespace

bool running_as_root() {
    return ::geteuid() == 0;
}

bool running_for_another_user() {
    if (!running_as_root()) {
        return false;
    }
    const char* const asked_by = std::getenv("PKEXEC_UID");
    return ::getuid() != 0 || (asked_by != nullptr && std::string_view{asked_by} != "0");
}

std::optional<std::uint64_t> start_time_from_stat(std::string_view stat) {
    const std::optional<runloop::ProcessStat> parsed = runloop::parse_process_stat(stat);
    return parsed ? std::optional{parsed->start_time} : std::nullopt;
}

std::optional<unix_process> current_process() {
    std::ifstream file("/proc/self/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::optional<std::uint64_t> start = start_time_from_stat(stat);
    if (!start) {
        return std::nullopt;
    }
    return unix_process{::getpid(), *start, ::getuid()};
}

std::vector<std::string> unlock_command(const unix_process& process) {
    return {paths::pkcheck_tool(),
            "--action-id",
            std::string{kActionId},
            "--process",
            std::to_string(process.pid) + "," + std::to_string(process.start_time) + "," +
                std::to_string(process.uid),
            "--allow-user-interaction"};
}

std::optional<std::string> obtained_authorization(std::string_view pkcheck_output) {
    std::optional<std::string> id;
    bool obtained = false;
    for (const std::string_view line : lines_of(pkcheck_output)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string key = unescaped(line.substr(0, equals));
        if (key == kObtainedKey) {
            obtained = true;
        } else if (key == kIdKey) {
            id = unescaped(line.substr(equals + 1));
        }
    }
    if (!obtained || !id || id->empty()) {
        return std::nullopt;
    }
    return id;
}

std::vector<std::string> list_authorizations_command() {
    return {paths::pkcheck_tool(), "--list-temp"};
}

bool holds_authorization(std::string_view listing, const std::string& id,
                         const unix_process& process) {
    const std::vector<std::string_view> lines = lines_of(listing);
    const std::string subject =
        "unix-process:" + std::to_string(process.pid) + ":" + std::to_string(process.start_time);
    int found = 0;
    bool held = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (listed_field(lines[at], kListedId) != id) {
            continue;
        }
        ++found;
        // The block's own action and subject follow its id, in that order; the subject's command
        // line follows its name.
        const std::string_view action =
            at + 1 < lines.size() ? listed_field(lines[at + 1], kListedAction) : "";
        const std::string_view holder =
            at + 2 < lines.size() ? listed_field(lines[at + 2], kListedSubject) : "";
        held = action == kActionId && holder.substr(0, holder.find(' ')) == subject;
    }
    return found == 1 && held;
}

std::vector<std::string> revoke_command(const std::string& id) {
    return {paths::dbus_send_tool(),
            "--system",
            "--print-reply",
            "--reply-timeout=" + std::to_string(kRevokeReplyMs),
            "--dest=org.freedesktop.PolicyKit1",
            "/org/freedesktop/PolicyKit1/Authority",
            "org.freedesktop.PolicyKit1.Authority.RevokeTemporaryAuthorizationById",
            "string:" + id};
}

std::vector<std::string> relay_command(bool as_root, const std::string& relay,
                                       const std::string& socket) {
    return as_root_command(as_root, {relay, socket});
}

std::vector<std::string> installer_command(bool as_root, const std::string& installer,
                                           const std::string& package) {
    return as_root_command(as_root, {installer, "-pkg", package, "-target", "/"});
}

}  // namespace valmon::auth
