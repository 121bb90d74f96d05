#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The daemon runs as root: it writes into its directories and runs the hook script only when no
// one but root can change them.
namespace valmond {

enum class dir_state {
    usable,   // a directory of root's that no one else can write in
    missing,  // absent, and it could not be made
    foreign,  // owned by another user, writable by others (by mode or ACL), or no directory
};

// Makes the last component of `path` with `mode`, whatever the umask, when it is missing; then
// looks at what is there without following a link.
dir_state prepare_dir(const std::string& path, mode_t mode);
// Looks at `path` without following a link; missing when nothing is there.
dir_state inspect_dir(const std::string& path);
// The open regular file `fd` is root's and no one else may write it; `st` is its fstat.
bool root_only_file(int fd, const struct stat& st);

}  // namespace valmond
