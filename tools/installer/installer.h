#pragma once

#include <string>
#include <vector>

namespace valmon::installer {

// `installer -pkg FILE -target /` with its arguments (without the program name): checks the
// package, finishes what an interrupted run left, unpacks into the installer's staging, stages the
// payload beside its targets (below VALMON_ROOT when set), runs the preinstall script, moves the
// staged files into place and runs the postinstall script. Each script runs as this process's
// user with the package and the target as arguments. Until the files are moved, a failure or a
// stop signal leaves the system as it was. True on success; else false with one line in `error`.
bool run_installer(const std::vector<std::string>& args, std::string& error);

}  // namespace valmon::installer
