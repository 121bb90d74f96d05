// installer -pkg FILE -target /: installs one of the application's packages.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/installer/installer.h"
#include "tools/installer/installer_session.h"

int main(int argc, char** argv) {
    // What it installs is the system's: readable by all, writable by root alone.
    ::umask(022);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return valmon::installer::run_in_own_session([&args] {
        std::string error;
        if (!valmon::installer::run_installer(args, error)) {
            std::fprintf(stderr, "installer: %s\n", error.c_str());
            return 1;
        }
        return 0;
    });
}
