#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace valmon::test_support {

// Replaces `path` as the code under test would, making the directories above it; a failure
// fails the test.
void write_file(const std::string& path, std::string_view text, mode_t mode = 0644);

// The lines of a text file, without their newlines; empty when it is missing.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace valmon::test_support
