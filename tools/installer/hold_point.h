#pragma once

#include <string_view>

namespace valmon::installer {

// The steps of an installation, counted. For tests that stop or quit at each of them:
// VALMON_INSTALLER_HOLD_AT=N and VALMON_INSTALLER_HOLD_FILE=PATH hold the installer at its N-th
// step, with its process id and the step written into PATH, until PATH is removed or a stop
// signal comes; the installer then removes PATH itself.
// Ignored when run as root for another user.
void step_done(std::string_view what);

}  // namespace valmon::installer
