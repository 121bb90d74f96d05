/*
 * Mounts a FunctionFS instance on a fresh mkdtemp directory and undoes both at unmount(). mount()
 * removes the directory again if the mount fails. unmount() clears dir_ first, so a second call,
 * or the destructor after an explicit call, does nothing.
 */
#include "tools/upsgadget/functionfs_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace valmon::upsgadget {
namespace {

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string temp_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace

hid::Result<FunctionFsMount> FunctionFsMount::mount(const std::string& source) {
    using Mounted = hid::Result<FunctionFsMount>;
    const std::string pattern = temp_base() + "/upsgadget-ffs.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (::mkdtemp(dir.data()) == nullptr) {
        return Mounted::failure(failed(pattern));
    }
    const std::string path = dir.data();
    if (::mount(source.c_str(), path.c_str(), "functionfs", 0, nullptr) != 0) {
        // errno is captured before rmdir can overwrite it.
        const std::string why = failed("mount functionfs " + source + " on " + path);
        ::rmdir(path.c_str());
        return Mounted::failure(why);
    }
    return Mounted::success(FunctionFsMount(path));
}

std::optional<std::string> FunctionFsMount::unmount() {
    if (dir_.empty()) {
        return std::nullopt;
    }
    // dir_ is cleared even if umount or rmdir then fails, so the destructor does not try again.
    const std::string dir = std::exchange(dir_, {});
    if (::umount(dir.c_str()) != 0) {
        return failed("umount " + dir);
    }
    if (::rmdir(dir.c_str()) != 0) {
        return failed(dir);
    }
    return std::nullopt;
}

}  // namespace valmon::upsgadget
