/*
 * Test helpers that write a file through the atomic-save path and read a file back line by line.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/atomic_file.h"

namespace valmon::test_support {

void write_file(const std::string& path, std::string_view text, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // ASSERT_TRUE returns only from this helper, so the calling test goes on after the failure is
    // recorded.
    ASSERT_TRUE(fs::write_file_atomically(path, text, mode)) << path;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace valmon::test_support
