/*
 * Passes the command line to upssim's run and exits with its status.
 */
#include "tools/upssim/upssim.h"

int main(int argc, char** argv) {
    return valmon::upssim::run(argc, argv);
}
