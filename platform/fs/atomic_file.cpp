/*
 * Replaces whole files through a temporary sibling and a rename, removes the temporaries an
 * interrupted replacement leaves, and reads whole files up to a bound. Temporaries are named path
 * + "." + six characters that mkostemp picks. remove_interrupted_writes matches exactly that shape
 * through kTempSuffix, so the two must change together. Reads open without blocking and judge the
 * file type from the opened descriptor.
 */
#include "platform/fs/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/runloop/unique_fd.h"

namespace valmon::fs {
namespace {

using runloop::UniqueFd;

// write may take fewer bytes than asked, so it loops; EINTR is retried, and any other error
// returns false with write's errno.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Fsyncing the directory makes the rename's new entry durable. A failure is ignored, as the file
// is already in place.
void sync_directory(const std::string& dir) {
    const UniqueFd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd) {
        ::fsync(fd.get());
    }
}

// mkostemp's six characters.
constexpr std::size_t kTempSuffix = 6;

// Accepts exactly six ASCII letters or digits: "a1B2c3" passes, "a1-2c3" and "a1B2c" do not.
bool is_temp_suffix(std::string_view text) {
    return text.size() == kTempSuffix && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view content, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    UniqueFd fd{::mkostemp(name.data(), O_CLOEXEC)};
    if (!fd) {
        return false;
    }
    temp.assign(name.data());
    // mkostemp creates the file with mode 0600; fchmod sets the requested mode exactly, without
    // the umask.
    const bool written =
        ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
    // The descriptor is closed before the rename; the data was already fsynced.
    fd.reset();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;  // what the caller may report
        ::unlink(temp.c_str());
        // unlink may overwrite errno, so the error from fchmod, write, fsync or rename is put
        // back.
        errno = error;
        return false;
    }
    sync_directory(directory_of(path));
    return true;
}

void remove_interrupted_writes(const std::string& dir,
                               const std::function<bool(std::string_view name)>& is_target) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing{::opendir(dir.c_str()), ::closedir};
    if (!listing) {
        return;
    }
    const int dir_fd = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name{entry->d_name};
        // Takes only "<target>.XXXXXX": more than seven characters, a dot seven from the end, a
        // valid suffix, and an accepted prefix. "file.a1B2c3" gives "file", while
        // "file.a1B2c3.a1B2c3" gives "file.a1B2c3".
        if (name.size() <= kTempSuffix + 1 || name[name.size() - kTempSuffix - 1] != '.' ||
            !is_temp_suffix(name.substr(name.size() - kTempSuffix)) ||
            !is_target(name.substr(0, name.size() - kTempSuffix - 1))) {
            continue;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW means a link or a directory with a matching name is left in place;
        // only regular files are unlinked.
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            ::unlinkat(dir_fd, entry->d_name, 0);
        }
    }
}

read_result read_regular_file(const std::string& path, std::string& out, std::size_t max_size,
                              links at_path) {
    // Non-blocking: a FIFO put in a file's place would otherwise hold the caller in open() until
    // someone writes to it.
    const int no_link = at_path == links::refuse ? O_NOFOLLOW : 0;
    // O_NOCTTY keeps an opened terminal from becoming the controlling terminal.
    const UniqueFd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_link)};
    struct stat st {};
    if (!fd) {
        if (errno == ENOENT) {
            return read_result::missing;
        }
        // With O_NOFOLLOW, ELOOP means the last name is a link, which counts as not regular.
        if (errno == ELOOP && at_path == links::refuse) {
            return read_result::not_regular;
        }
        // A socket cannot be opened at all.
        return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? read_result::not_regular
                                                                      : read_result::failed;
    }
    // fstat describes what was actually opened, whatever the path names by now.
    if (::fstat(fd.get(), &st) != 0) {
        return read_result::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return read_result::not_regular;
    }
    std::string data;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return read_result::failed;
        }
        if (n == 0) {
            break;
        }
        // The check comes before the append and `out` stays untouched. With max_size 100, 100
        // bytes pass and 101 fail.
        if (data.size() + static_cast<std::size_t>(n) > max_size) {
            return read_result::too_large;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    out = std::move(data);
    return read_result::ok;
}

// Symbolic links are followed, the default.
bool read_file(const std::string& path, std::string& out, std::size_t max_size) {
    return read_regular_file(path, out, max_size) == read_result::ok;
}

}  // namespace valmon::fs
