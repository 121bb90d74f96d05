#include "daemon/src/trusted_paths.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "daemon/src/access_acl.h"

namespace valmond {
namespace {

// Root, or the daemon's own user when another runs it (a developer's copy, tests).
bool owned_by_root(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Group write is as good as anyone's unless the group is root's: its other members need not
// be root. Where the file has an access ACL, the group bits show only its mask: the entries
// themselves say who may write. An ACL that cannot be read is not trusted.
bool writable_by_others(const struct stat& st, const std::optional<std::string>& acl) {
    if (!acl) {
        return true;
    }
    if (!acl->empty()) {
        return acl_lets_others_write(*acl, st.st_gid, ::geteuid());
    }
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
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
    const bool usable =
        S_ISDIR(st.st_mode) && owned_by_root(st) && !writable_by_others(st, read_access_acl(path));
    return usable ? dir_state::usable : dir_state::foreign;
}

bool root_only_file(int fd, const struct stat& st) {
    return S_ISREG(st.st_mode) && owned_by_root(st) && !writable_by_others(st, read_access_acl(fd));
}

}  // namespace valmond
