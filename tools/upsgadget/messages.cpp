/*
 * Writes the tool's status lines, flushing each so a reader on a pipe sees it at once.
 */
#include "tools/upsgadget/messages.h"

#include <iostream>

namespace valmon::upsgadget {

void complain(std::string_view text) {
    std::cerr << "upsgadget: " << text << '\n' << std::flush;
}

void announce_ready() {
    std::cout << "upsgadget: ready\n" << std::flush;
}

}  // namespace valmon::upsgadget
