#pragma once

#include <string>
#include <vector>

class QProcess;

namespace valmon::halvex {

// Starts `command` (a program's absolute path, so PATH plays no part, and its arguments) on
// `process`, in a session of its own: with no controlling terminal, nothing it runs can ask for a
// password in the terminal the window was started from, where nobody looks.
void start_command(QProcess& process, const std::vector<std::string>& command);

}  // namespace valmon::halvex
