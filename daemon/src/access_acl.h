#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// A POSIX access ACL can let users and groups write that the mode bits do not show: a named entry
// is shown only through the mask, in the group bits.
namespace valmond {

// The "system.posix_acl_access" value of an open file, or of a path without following a link:
// empty when it has none, nullopt when it cannot be read.
std::optional<std::string> read_access_acl(int fd);
std::optional<std::string> read_access_acl(const std::string& path);

// True when the stored ACL lets anyone but `trusted_user` and root, or a group other than
// root's, write; the owning group is `owner_group`. A value that is no ACL of the known form
// counts as letting others write.
bool acl_lets_others_write(std::string_view acl, gid_t owner_group, uid_t trusted_user);

}  // namespace valmond
