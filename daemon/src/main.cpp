/*
 * Passes the command line to valmond_main and exits with its result.
 */
#include "daemon/src/daemon.h"

int main(int argc, char** argv) {
    return valmond::valmond_main(argc, argv);
}
