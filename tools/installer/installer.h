#pragma once

#include <string>
#include <vector>

namespace valmon::installer {

// How an installation ended, which system it left and whether that system's service runs: the
// installer's exit status.
enum class installer_status : int {
    // The new system in place and its postinstall script done.
    installed = 0,
    // The old system in place: left as it was, or put back with its service started again.
    old_system = 1,
    // The new system in place, but its postinstall script failed, also when run again.
    installed_not_running = 2,
    // The old system put back, but its service could not be started again.
    old_system_not_running = 3,
    // Neither whole: the journal is kept, and the next run finishes the installation.
    unfinished = 4,
};

// `installer -pkg FILE -target /` with its arguments (without the program name): checks the
// package, finishes what an interrupted run left, unpacks into the installer's staging, stages the
// payload beside its targets (below VALMON_ROOT when set), runs the preinstall script, moves the
// staged files into place and runs the postinstall script. Each script runs as this process's
// user with the package and the target as arguments. Until the files are moved, a failure or a
// stop signal leaves the system's files as they were. `message` is the one line to show: why it
// failed and what it left, or empty.
installer_status run_installer(const std::vector<std::string>& args, std::string& message);

}  // namespace valmon::installer
