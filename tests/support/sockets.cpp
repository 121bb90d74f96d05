#include "tests/support/sockets.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace valmon::test_support {

std::string received_now(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace valmon::test_support
