#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/runloop/unique_fd.h"

// The package format of packaging/build-package: a gzip-compressed tar archive of payload/ (the
// tree copied onto the target) and the optional scripts/preinstall and scripts/postinstall.
namespace valmon::installer {

enum class entry_type { directory, regular, symlink, other };

// Opens the package and checks the open file itself, so that it cannot be swapped after the
// check: a regular file owned by root that group and others cannot write. Never waits: anything
// but a regular file (a FIFO, a device) is refused without being opened for good.
std::optional<runloop::UniqueFd> open_package(const std::string& path, std::string& error);

// Why an archive entry may not be unpacked, or nullopt when it may: only payload/... and the
// two scripts, no absolute name, no "." or ".." component, no link whose target leaves the
// payload, nothing but directories, regular files and symbolic links.
std::optional<std::string> entry_refusal(std::string_view name, entry_type type,
                                         std::string_view link_target);

// Unpacks the archive read from `fd` into `staging`, a new directory inside one only root can
// reach; false with `error` set at the first refused entry or damaged byte.
bool unpack_package(int fd, const std::string& staging, std::string& error);

}  // namespace valmon::installer
