#pragma once

#include <string>

namespace valmon::installer {

// Copies the unpacked payload tree onto `target_root` ("" for "/"): directories made where
// missing, each file and link replaced atomically, so that a running program keeps its old file
// and a crash leaves the old file or the new one. False with `error` at the first failure.
bool copy_payload(const std::string& payload, const std::string& target_root, std::string& error);

}  // namespace valmon::installer
