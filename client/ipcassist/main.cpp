/*
 * Entry point; returns the status that valpipe_main gives.
 */
#include "client/ipcassist/relay.h"

int main(int argc, char** argv) {
    return valpipe::valpipe_main(argc, argv);
}
