/*
 * Restricts which package path is accepted, but only when the installer runs for another user. In
 * that case the path must name a file directly inside the application's resource directory.
 */
#include "tools/installer/package_origin.h"

#include <filesystem>

#include "platform/auth/authorization.h"
#include "platform/paths/paths.h"

namespace valmon::installer {

namespace {

namespace stdfs = std::filesystem;

// Directly in the resource directory, by a name that climbs nowhere.
bool in_resources(const std::string& package) {
    const stdfs::path path{package};
    if (!path.is_absolute()) {
        return false;
    }
    // Any "." or ".." piece is refused before normalizing, so "/tmp/../res/p" cannot normalize its
    // way in. A trailing slash leaves no filename and fails as well.
    for (const stdfs::path& part : path) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    const stdfs::path normal = path.lexically_normal();
    return normal.has_filename() &&
           normal.parent_path() == stdfs::path{paths::app_resources()}.lexically_normal();
}

}  // namespace

std::optional<std::string> package_origin_refusal(const std::string& package) {
    if (!auth::running_for_another_user() || in_resources(package)) {
        return std::nullopt;
    }
    return "run as root for another user, the installer takes only packages from " +
           paths::app_resources();
}

}  // namespace valmon::installer
