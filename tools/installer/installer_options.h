#pragma once

#include <optional>
#include <string>
#include <vector>

namespace valmon::installer {

struct installer_options {
    std::string package;
    std::string target;
};

// "-pkg FILE -target /", in either order; nullopt with `error` set for anything else. Only "/"
// is accepted as the target: the packages install the system, not a copy of it elsewhere.
std::optional<installer_options> parse_options(const std::vector<std::string>& args,
                                               std::string& error);

}  // namespace valmon::installer
