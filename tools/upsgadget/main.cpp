/*
 * Entry point: passes the command line to run() and returns its exit status.
 */
#include "tools/upsgadget/upsgadget.h"

int main(int argc, char** argv) {
    return valmon::upsgadget::run(argc, argv);
}
