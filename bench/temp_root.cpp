/*
 * Makes a unique directory under /tmp from a prefix, exports it as VALMON_ROOT on use(), and
 * deletes it recursively on destruction.
 */
#include "bench/temp_root.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace valmon::bench {

TempRoot::TempRoot(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string{prefix} + "-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so pattern then holds the created name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make " + pattern);
    }
    path_ = pattern;
}

TempRoot::~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempRoot::use() const {
    ::setenv("VALMON_ROOT", path_.c_str(), 1);
}

}  // namespace valmon::bench
