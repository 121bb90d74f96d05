#include "daemon/src/hook_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "daemon/src/config_dir.h"
#include "daemon/src/trusted_paths.h"
#include "platform/paths/paths.h"
#include "platform/runloop/process.h"

namespace valmond {
namespace {

// The path under which the child finds the script it was handed.
const std::string& passed_script_path() {
    static const std::string path = "/dev/fd/" + std::to_string(valmon::runloop::kPassedFd);
    return path;
}

// The interpreter line without its "#!", up to its newline; nullopt without one.
std::optional<std::string> interpreter_line(int fd) {
    std::array<char, 256> head{};
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    const std::string_view text(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!text.starts_with("#!")) {
        return std::nullopt;
    }
    return std::string{text.substr(2, text.find('\n') - 2)};
}

}  // namespace

std::string hook_script_start_failure(int script_fd, int error) {
    const std::string line = interpreter_line(script_fd).value_or("");
    if (error == EACCES) {
        return "it is not executable (its mode lacks the x bits)";
    }
    if (error == ENOENT && line.find('\r') != std::string::npos) {
        return "its \"#!\" line ends in CR LF";
    }
    if (error == ENOENT && !line.empty()) {
        // The interpreter's path is the line's first word.
        const std::size_t start = line.find_first_not_of(" \t");
        const std::size_t end = line.find_first_of(" \t", start);
        const std::string path =
            start == std::string::npos ? std::string{} : line.substr(start, end - start);
        return "its interpreter \"" + path + "\" is missing";
    }
    return std::strerror(error);
}

// A script without an interpreter line is a shell script.
opened_hook_script open_hook_script() {
    opened_hook_script script;
    const std::string path = valmon::paths::hook_script();
    // Without waiting: a FIFO planted at the path must not hold the shutdown.
    script.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!script.fd) {
        struct stat st {};
        script.state = ::lstat(path.c_str(), &st) == 0 ? hook_script_state::refused
                                                       : hook_script_state::missing;
        return script;
    }
    struct stat st {};
    if (::fstat(script.fd.get(), &st) != 0 || !root_only_file(script.fd.get(), st) ||
        config_dir_foreign()) {
        script.fd.reset();
        script.state = hook_script_state::refused;
        return script;
    }
    script.state = hook_script_state::ready;
    if (interpreter_line(script.fd.get())) {
        script.argv = {passed_script_path()};
    } else {
        script.argv = {"/bin/sh", passed_script_path()};
    }
    return script;
}

}  // namespace valmond
