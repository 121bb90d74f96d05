#include "daemon/src/access_acl.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace valmond {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
// Far beyond what a file system keeps for one file; a longer value is not read.
constexpr std::size_t kMaxAclSize = 64 * 1024;
constexpr std::size_t kHeaderSize = sizeof(posix_acl_xattr_header);
constexpr std::size_t kEntrySize = sizeof(posix_acl_xattr_entry);

// Stored little-endian, whatever the machine.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

struct acl_entry {
    std::uint32_t tag;
    std::uint32_t perm;
    std::uint32_t id;
};

acl_entry entry_at(std::string_view acl, std::size_t index) {
    const std::size_t at = kHeaderSize + index * kEntrySize;
    return {little_endian(acl, at, 2), little_endian(acl, at + 2, 2),
            little_endian(acl, at + 4, 4)};
}

// No ACL where the file system keeps none, or where this file has none.
bool no_acl(int error) {
    return error == ENODATA || error == ENOTSUP;
}

// `get(buffer, size)` is one of the getxattr calls for the access ACL.
template <typename Get>
std::optional<std::string> read_acl(Get get) {
    // The size asked first may grow before the value is read: try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            return no_acl(errno) ? std::optional<std::string>{""} : std::nullopt;
        }
        if (static_cast<std::size_t>(size) > kMaxAclSize) {
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (no_acl(errno)) {
            return std::string{};
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_access_acl(int fd) {
    return read_acl(
        [fd](char* buffer, std::size_t size) { return ::fgetxattr(fd, kAccessAcl, buffer, size); });
}

std::optional<std::string> read_access_acl(const std::string& path) {
    return read_acl([&path](char* buffer, std::size_t size) {
        return ::lgetxattr(path.c_str(), kAccessAcl, buffer, size);
    });
}

bool acl_lets_others_write(std::string_view acl, gid_t owner_group, uid_t trusted_user) {
    if (acl.size() < kHeaderSize || (acl.size() - kHeaderSize) % kEntrySize != 0 ||
        little_endian(acl, 0, 4) != POSIX_ACL_XATTR_VERSION) {
        return true;
    }
    const std::size_t count = (acl.size() - kHeaderSize) / kEntrySize;
    // The mask bounds every named entry and the owning group's; without one nothing is bounded.
    std::uint32_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (std::size_t i = 0; i < count; ++i) {
        if (const acl_entry e = entry_at(acl, i); e.tag == ACL_MASK) {
            mask = e.perm;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const acl_entry e = entry_at(acl, i);
        const bool writes = (e.perm & mask & ACL_WRITE) != 0;
        switch (e.tag) {
            case ACL_USER_OBJ:
            case ACL_MASK:
                break;  // the owner is judged by itself; the mask grants nothing
            case ACL_USER:
                if (writes && e.id != 0 && e.id != trusted_user) {
                    return true;
                }
                break;
            case ACL_GROUP:
                if (writes && e.id != 0) {
                    return true;
                }
                break;
            case ACL_GROUP_OBJ:
                if (writes && owner_group != 0) {
                    return true;
                }
                break;
            case ACL_OTHER:
                if ((e.perm & ACL_WRITE) != 0) {
                    return true;
                }
                break;
            default:
                return true;  // an entry of a kind not known here
        }
    }
    return false;
}

}  // namespace valmond
