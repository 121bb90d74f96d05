/*
 * Makes a unique directory under /tmp and deletes its whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace valmon::test_support {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string{prefix} + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the path of the new directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + " failed");
    }
    path_ = std::move(pattern);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace valmon::test_support
