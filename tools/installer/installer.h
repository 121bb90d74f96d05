#pragma once

#include <string>
#include <vector>

namespace valmon::installer {

// `installer -pkg FILE -target /` with its arguments (without the program name): checks and
// unpacks the package into a private directory, runs its preinstall script, copies its payload
// onto the system (below VALMON_ROOT when set) and runs its postinstall script. Each script runs
// as this process's user with the package and the target as arguments. True on success; else
// false with one line in `error`.
bool run_installer(const std::vector<std::string>& args, std::string& error);

}  // namespace valmon::installer
