#pragma once

namespace valmon::upssim {

// The whole program: options, profile, socket, commands on standard input. Its exit status.
int run(int argc, char** argv);

}  // namespace valmon::upssim
