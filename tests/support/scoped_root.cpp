/*
 * Sets VALMON_ROOT to a temporary directory for the object's lifetime, after making the requested
 * directories inside it.
 */
#include "tests/support/scoped_root.h"

#include <cstdlib>
#include <filesystem>

namespace valmon::test_support {

ScopedRoot::ScopedRoot(std::string_view prefix, std::initializer_list<std::string_view> dirs)
    : TempDir(prefix) {
    for (const std::string_view dir : dirs) {
        std::filesystem::create_directories(file(dir));
    }
    ::setenv("VALMON_ROOT", path().c_str(), 1);
}

// Clears VALMON_ROOT instead of restoring any earlier value.
ScopedRoot::~ScopedRoot() {
    ::unsetenv("VALMON_ROOT");
}

}  // namespace valmon::test_support
