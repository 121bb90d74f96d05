/*
 * Refuses a sim directory unless lstat, which does not follow a symbolic link, shows a real
 * directory owned by the effective user with neither the group nor the other write bit set.
 */
#include "platform/hid/sim_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace valmon::hid {

std::optional<std::string> check_sim_directory(const std::string& dir) {
    struct stat st {};
    if (dir.empty()) {
        return "the sim directory is empty";
    }
    if (::lstat(dir.c_str(), &st) != 0) {
        return dir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return dir + " is not a directory";
    }
    if (st.st_uid != ::geteuid()) {
        return dir + " is not owned by this user";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return dir + " is writable by group or others";
    }
    return std::nullopt;
}

}  // namespace valmon::hid
