#include "daemon/src/trusted_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace valmond {
namespace {

// Root, or the daemon's own user when another runs it (a developer's copy, tests).
bool owned_by_root(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

}  // namespace

dir_state prepare_dir(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        ::chmod(path.c_str(), mode);
    } else if (errno != EEXIST) {
        return dir_state::missing;
    }
    return inspect_dir(path);
}

dir_state inspect_dir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return dir_state::missing;
    }
    const bool usable = S_ISDIR(st.st_mode) && owned_by_root(st) && (st.st_mode & S_IWOTH) == 0;
    return usable ? dir_state::usable : dir_state::foreign;
}

bool root_only_file(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && owned_by_root(st) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace valmond
