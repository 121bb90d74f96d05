#pragma once

#include <stdlib.h>

#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace valmon::bench {

// A temporary directory that the code measured sees as its VALMON_ROOT once `use()` is called.
// Throws when it cannot be made: a benchmark without its root would measure something else.
class TempRoot {
public:
    explicit TempRoot(std::string_view prefix) : dir_{prefix} {}

    const std::string& path() const { return dir_.path(); }
    void use() const { ::setenv("VALMON_ROOT", dir_.path().c_str(), 1); }

private:
    test_support::TempDir dir_;
};

}  // namespace valmon::bench
