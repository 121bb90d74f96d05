#pragma once

namespace valmon::upsgadget {

// The whole program: the command line in, the exit status out.
int run(int argc, char** argv);

}  // namespace valmon::upsgadget
