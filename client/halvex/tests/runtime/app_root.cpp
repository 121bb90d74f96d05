/*
 * Builds a temporary application root whose resource directory under /usr/lib/orvane holds either
 * links to the built relay and daemon or generated shell scripts.
 */
#include "client/halvex/tests/runtime/app_root.h"

#include <filesystem>
#include <fstream>

namespace valmon::halvex::test {

AppRoot::AppRoot(std::initializer_list<std::string_view> dirs) : ScopedRoot("orv", dirs) {}

std::string AppRoot::resource(std::string_view name) const {
    // Resource names are appended to the resource directory inside the root.
    return file("/usr/lib/orvane/") + std::string{name};
}

void AppRoot::link_programs() const {
    std::filesystem::create_directories(file("/usr/lib/orvane"));
    // VALPIPE_PATH and VALMOND_PATH come from the build; create_symlink throws if the link already
    // exists.
    std::filesystem::create_symlink(VALPIPE_PATH, resource("valpipe"));
    std::filesystem::create_symlink(VALMOND_PATH, resource("valmonuser"));
}

void AppRoot::script_resource(std::string_view name, std::string_view body) const {
    namespace fs = std::filesystem;
    const std::string path = resource(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream{path} << "#!/bin/sh\n" << body << "\n";
    // Mode 0750 lets the group read and run the script but not change it, and gives others
    // nothing.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace valmon::halvex::test
