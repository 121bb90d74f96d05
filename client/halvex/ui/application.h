#pragma once

namespace valmon::halvex {

// Runs the application: its window, the connection to the daemon, until the user quits.
int run_application(int argc, char** argv);

}  // namespace valmon::halvex
