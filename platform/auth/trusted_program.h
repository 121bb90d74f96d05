#pragma once

#include <optional>
#include <string>

namespace valmon::auth {

// A program that runs as root must be one only root can change: a regular file owned by root
// that group and others cannot write, in directories (every one up to "/") owned by root that
// group and others cannot write. A directory such as /tmp that everyone may write but whose
// sticky bit keeps others from renaming or removing root's entries counts as safe. Links, the
// last name's and any directory's, are followed only when root owns them, and their targets are
// checked the same way. The program's resolved path, or nullopt when anything fails the check.
std::optional<std::string> trusted_program(const std::string& path);

// Whether this process may start the program at `path`: always when it does not run as root;
// as root only a program that passes `trusted_program`, whatever the program is for.
bool may_start(const std::string& path);

}  // namespace valmon::auth
