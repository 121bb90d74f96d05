#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// POSIX access ACLs written as the file system stores them, without setfacl.
namespace valmon::test_support {

enum class acl_tag : std::uint16_t {
    owner = 0x01,        // the owning user
    user = 0x02,         // a named user
    owner_group = 0x04,  // the owning group
    group = 0x08,        // a named group
    mask = 0x10,         // bounds the named entries and the owning group
    other = 0x20,
};

struct acl_entry {
    acl_tag tag;
    unsigned perm;  // rwx as in a mode's digit
    std::uint32_t id{0xffffffff};
};

// The value of "system.posix_acl_access" for these entries, in the order given.
std::string access_acl_value(const std::vector<acl_entry>& entries);
// Sets the access ACL of `path`, its entries put in the order the kernel wants (by tag, then by
// id); the group bits of its mode then show the mask. False with errno set on failure.
bool set_access_acl(const std::string& path, std::vector<acl_entry> entries);

}  // namespace valmon::test_support
