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

// The interpreter line without its "#!", up to its newline; nullopt without one. The kernel
// reads no further than this either.
std::optional<std::string> interpreter_line(int fd) {
    std::array<char, 256> head{};
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    const std::string_view text(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!text.starts_with("#!")) {
        return std::nullopt;
    }
    return std::string{text.substr(2, text.find('\n') - 2)};
}

// The interpreter's path as the kernel takes it from the line: after any blanks, up to the next
// blank or NUL. Empty when the line names none.
std::string interpreter_path(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = line.find_first_of(std::string_view{" \t\0", 3}, start);
    return std::string{line.substr(start, end - start)};
}

bool has_x_bits(const struct stat& st) {
    return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string not_regular_reason(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        return "it is a symbolic link, not a regular file";
    }
    if (S_ISDIR(st.st_mode)) {
        return "it is a directory, not a regular file";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "it is a FIFO, not a regular file";
    }
    return "it is not a regular file";
}

// Errors that running an interpreter that is there can end in: not a program this computer
// runs, or one whose own loader or interpreter is missing or fails.
bool interpreter_run_error(int error) {
    return error == ENOEXEC || error == ENOENT || error == ELOOP || error == ELIBBAD ||
           error == ETXTBSY;
}

// Why `interpreter` did not run the script, from what is at its path; nullopt when it looks
// runnable and `error` is not one of its own.
std::optional<std::string> interpreter_failure(const std::string& interpreter, int error) {
    const std::string named = "its interpreter \"" + interpreter + "\" ";
    struct stat st {};
    if (::stat(interpreter.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return named + "cannot be run: " + std::strerror(errno);
        }
        // Saved with Windows line ends, the path takes the CR with it.
        if (interpreter.ends_with('\r')) {
            return "its \"#!\" line ends in CR LF";
        }
        return named + "is missing";
    }
    if (!S_ISREG(st.st_mode) || !has_x_bits(st)) {
        return named + "is not an executable file";
    }
    if (interpreter_run_error(error)) {
        return named + "cannot be run: " + std::strerror(error);
    }
    return std::nullopt;
}

// What may be done with what was found at the script's path: `st` is its stat, and `open_error`
// why it could not be opened when `script.fd` is not valid.
void judge(opened_hook_script& script, const struct stat& st, int open_error) {
    if (config_dir_foreign()) {
        script.state = hook_script_state::refused;
    } else if (!S_ISREG(st.st_mode)) {
        script.state = hook_script_state::unrunnable;
        script.reason = not_regular_reason(st);
    } else if (!script.fd) {
        script.state = hook_script_state::unrunnable;
        script.reason = std::strerror(open_error);
    } else if (!root_only_file(script.fd.get(), st)) {
        script.state = hook_script_state::refused;
    } else {
        script.state = hook_script_state::ready;
    }
}

}  // namespace

std::string hook_script_start_failure(const opened_hook_script& script, int error) {
    std::string interpreter = script.argv.empty() ? std::string{} : script.argv.front();
    // Run from its descriptor, the script needs its x bits and an interpreter line of its own.
    if (interpreter == passed_script_path()) {
        struct stat st {};
        if (::fstat(script.fd.get(), &st) == 0 && !has_x_bits(st)) {
            return "it is not executable (its mode lacks the x bits)";
        }
        interpreter = interpreter_path(interpreter_line(script.fd.get()).value_or(""));
        if (interpreter.empty()) {
            return "its \"#!\" line names no interpreter";
        }
    }
    return interpreter_failure(interpreter, error).value_or(std::strerror(error));
}

// A script without an interpreter line is a shell script.
opened_hook_script open_hook_script() {
    opened_hook_script script;
    const std::string path = valmon::paths::hook_script();
    // Without waiting: a FIFO planted at the path must not hold the shutdown.
    script.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const int open_error = errno;
    struct stat st {};
    const bool found =
        script.fd ? ::fstat(script.fd.get(), &st) == 0 : ::lstat(path.c_str(), &st) == 0;
    if (!found) {
        script.fd.reset();
        return script;
    }
    judge(script, st, open_error);
    if (script.state != hook_script_state::ready) {
        script.fd.reset();
        return script;
    }
    if (interpreter_line(script.fd.get())) {
        script.argv = {passed_script_path()};
    } else {
        script.argv = {"/bin/sh", passed_script_path()};
    }
    return script;
}

}  // namespace valmond
