/*
 * Encodes a POSIX access ACL as the bytes of its extended attribute: a 4-byte header, then 8 bytes
 * per entry, all little-endian; set_access_acl sorts the entries before encoding and writing them.
 */
#include "tests/support/acl.h"

#include <sys/xattr.h>

#include <algorithm>

namespace valmon::test_support {
namespace {

// Lowest byte first: value 0x0102 with width 2 appends 0x02, then 0x01.
void append_little_endian(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

}  // namespace

std::string access_acl_value(const std::vector<acl_entry>& entries) {
    std::string value;
    append_little_endian(value, 2, 4);  // the format's version
    for (const acl_entry& e : entries) {
        append_little_endian(value, static_cast<std::uint32_t>(e.tag), 2);
        append_little_endian(value, e.perm, 2);
        append_little_endian(value, e.id, 4);
    }
    return value;
}

bool set_access_acl(const std::string& path, std::vector<acl_entry> entries) {
    // Entries with the same tag, such as two named users, go by ascending id.
    std::sort(entries.begin(), entries.end(), [](const acl_entry& a, const acl_entry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    const std::string value = access_acl_value(entries);
    return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

}  // namespace valmon::test_support
