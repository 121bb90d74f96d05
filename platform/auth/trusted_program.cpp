#include "platform/auth/trusted_program.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace valmon::auth {

namespace {

bool root_only(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool safe_directory(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) {
        return false;
    }
    return root_only(st) || (st.st_mode & S_ISVTX) != 0;
}

// Every directory above `path`, nearest last.
bool safe_directories_above(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!safe_directory(path.substr(0, slash))) {
            return false;
        }
    }
    return safe_directory("/");
}

std::optional<std::string> resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string{real.get()};
}

}  // namespace

std::optional<std::string> trusted_program(const std::string& path) {
    if (path.empty() || path.front() != '/' || !safe_directories_above(path)) {
        return std::nullopt;
    }
    const std::optional<std::string> target = resolved(path);
    if (!target || !safe_directories_above(*target)) {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !root_only(st)) {
        return std::nullopt;
    }
    return target;
}

}  // namespace valmon::auth
