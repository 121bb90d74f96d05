#include "daemon/src/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "platform/paths/paths.h"

namespace valmond {

instance_lock take_instance_lock() {
    const std::string path = valmon::paths::run_dir() + "/valmond.lock";
    instance_lock lock;
    // Not inherited by the programs the daemon runs, which could outlive it.
    valmon::runloop::UniqueFd fd{
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!fd) {
        return lock;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        lock.held_elsewhere = errno == EWOULDBLOCK;
        return lock;
    }
    lock.fd = std::move(fd);
    return lock;
}

}  // namespace valmond
