#include "daemon/src/script.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "common/unreadable_script.h"
#include "daemon/src/config_dir.h"
#include "daemon/src/log.h"
#include "daemon/src/run_mode.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond {
namespace {

// A new script: root runs it, executable by all, writable by root alone.
constexpr mode_t kScriptMode = 0755;

constexpr int kErrorIdFail = 0;
constexpr int kErrorIdOk = 1;

void append_set_reply(std::string& response, int error_id) {
    response += "SCRIPT_SET\nerror_id=" + std::to_string(error_id) + "\n\n";
}

// The escaped script inside the text after the name line. The escaped form never holds "\n\n",
// so the first "\n\n" ends it; when it ends with a newline of its own, three follow each other
// and that newline belongs to the script.
std::string_view script_body(std::string_view rest) {
    if (const std::size_t end = rest.find("\n\n\n"); end != std::string_view::npos) {
        return rest.substr(0, end + 1);
    }
    if (const std::size_t end = rest.find("\n\n"); end != std::string_view::npos) {
        return rest.substr(0, end);
    }
    return rest.size() < 2 ? std::string_view{} : rest.substr(0, rest.size() - 2);
}

// An administrator may keep the script from other eyes: its mode stays, never wider than a new
// script's.
mode_t script_mode(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return kScriptMode;
    }
    return st.st_mode & kScriptMode;
}

bool script_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

bool get_script_content(std::string& response) {
    if (is_alone_mode()) {
        return false;
    }
    response += "SCRIPT_GET\n";
    extract_script_content(response);
    response += "\n\n";
    return true;
}

bool set_script_content(const std::string& request, std::string& response) {
    if (is_alone_mode() || request.empty()) {
        return false;
    }
    const std::size_t name_end = request.find('\n');
    if (name_end == std::string::npos) {
        append_set_reply(response, kErrorIdFail);
        return false;
    }
    const std::string_view rest = std::string_view{request}.substr(name_end + 1);
    const bool stored = store_script_content(script_body(rest));
    append_set_reply(response, stored ? kErrorIdOk : kErrorIdFail);
    return stored;
}

void extract_script_content(std::string& response) {
    std::string script;
    switch (valmon::fs::read_regular_file(valmon::paths::hook_script(), script,
                                          valmon::kMaxScriptSize)) {
        case valmon::fs::read_result::ok:
            // The script is text; a NUL byte could not travel in a protocol line, and a script
            // sent without it would be saved back without it.
            if (script.find('\0') != std::string::npos) {
                valmon::append_unreadable_script(valmon::script_unreadable::nul_byte, response);
            } else {
                valmon::add_escape_char(script, response);
            }
            return;
        case valmon::fs::read_result::missing:
            return;
        case valmon::fs::read_result::not_regular:
            valmon::append_unreadable_script(valmon::script_unreadable::not_regular, response);
            return;
        case valmon::fs::read_result::too_large:
            valmon::append_unreadable_script(valmon::script_unreadable::too_large, response);
            return;
        case valmon::fs::read_result::failed:
            valmon::append_unreadable_script(valmon::script_unreadable::read_error, response);
            return;
    }
}

bool store_script_content(std::string_view escaped) {
    std::string script;
    valmon::remove_escape_char(escaped, script);
    if (script.size() > valmon::kMaxScriptSize) {
        // It could never be read back: the editor would only show that it cannot open it.
        record_log("\tstore_script_content - valsys-shutdown.sh over 1 MiB : false\n");
        return false;
    }
    const std::string path = valmon::paths::hook_script();
    if (script.empty() && !script_exists(path)) {
        return true;
    }
    if (!prepare_config_dir() ||
        !valmon::fs::write_file_atomically(path, script, script_mode(path))) {
        // A full disk or a read-only /etc: the old script stays, and the administrator learns why.
        record_log("\tstore_script_content - valsys-shutdown.sh : false\n");
        return false;
    }
    return true;
}

}  // namespace valmond
