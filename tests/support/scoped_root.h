#pragma once

#include <initializer_list>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace valmon::test_support {

// A TempDir that is VALMON_ROOT while it lives, with `dirs` ("/etc", "/var/run") made under it.
// Each fixture names its own: tests check what the code does when a directory is missing.
class ScopedRoot : public TempDir {
public:
    explicit ScopedRoot(std::string_view prefix, std::initializer_list<std::string_view> dirs = {});
    ~ScopedRoot();
};

}  // namespace valmon::test_support
