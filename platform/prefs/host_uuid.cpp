/*
 * Turns the system's machine id into an upper-case UUID text and, from that, the path of this
 * host's preference file. read_host_uuid reads the id file with a size cap,
 * host_uuid_from_machine_id checks and reformats the id, and host_prefs_path names the file.
 */
#include "platform/prefs/host_uuid.h"

#include <cctype>

#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmon::prefs {
namespace {

constexpr std::size_t kMachineIdDigits = 32;
// A machine id file is one line; anything much bigger is not one.
constexpr std::size_t kMaxMachineIdFile = 4096;

// Dashes go before digits 8, 12, 16 and 20, which gives groups of 8, 4, 4, 4 and 12.
bool is_dash_position(std::size_t digit) {
    return digit == 8 || digit == 12 || digit == 16 || digit == 20;
}

}  // namespace

std::optional<std::string> host_uuid_from_machine_id(std::string_view machine_id) {
    // A trailing newline is allowed. Leading white space is not removed, so it fails the length
    // check or the digit check.
    while (!machine_id.empty() && std::isspace(static_cast<unsigned char>(machine_id.back()))) {
        machine_id.remove_suffix(1);
    }
    if (machine_id.size() != kMachineIdDigits) {
        return std::nullopt;
    }
    std::string uuid;
    uuid.reserve(kMachineIdDigits + 4);
    for (std::size_t i = 0; i < machine_id.size(); ++i) {
        const auto c = static_cast<unsigned char>(machine_id[i]);
        if (!std::isxdigit(c)) {
            return std::nullopt;
        }
        if (is_dash_position(i)) {
            uuid += '-';
        }
        // For example, "0123456789abcdef0123456789abcdef\n" becomes
        // "01234567-89AB-CDEF-0123-456789ABCDEF".
        uuid += static_cast<char>(std::toupper(c));
    }
    return uuid;
}

std::optional<std::string> read_host_uuid() {
    std::string id;
    // A missing or unreadable file, or one over the cap, gives nullopt.
    if (!fs::read_file(paths::machine_id(), id, kMaxMachineIdFile)) {
        return std::nullopt;
    }
    return host_uuid_from_machine_id(id);
}

std::optional<std::string> host_prefs_path() {
    const auto uuid = read_host_uuid();
    if (!uuid) {
        return std::nullopt;
    }
    return paths::pm_prefs_for_host(*uuid);
}

}  // namespace valmon::prefs
