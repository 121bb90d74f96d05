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
        std::string message;
        const valmon::installer::installer_status status =
            valmon::installer::run_installer(args, message);
        if (!message.empty()) {
            std::fprintf(stderr, "installer: %s\n", message.c_str());
        }
        return static_cast<int>(status);
    });
}
