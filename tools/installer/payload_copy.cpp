#include "tools/installer/payload_copy.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/atomic_file.h"

namespace valmon::installer {

namespace {

namespace stdfs = std::filesystem;

// The daemon is the largest file a package carries; a sanitizer build of it is tens of MiB.
constexpr std::size_t kMaxFileSize = 512u * 1024 * 1024;

bool make_directory(const std::string& target, mode_t mode) {
    if (::mkdir(target.c_str(), mode & 07777) == 0) {
        return true;
    }
    std::error_code ec;
    return errno == EEXIST && stdfs::is_directory(target, ec);
}

bool copy_file(const std::string& staged, const std::string& target, mode_t mode) {
    std::string content;
    return fs::read_file(staged, content, kMaxFileSize) &&
           fs::write_file_atomically(target, content, mode & 0777);
}

bool copy_link(const std::string& staged, const std::string& target) {
    std::error_code ec;
    const stdfs::path link_target = stdfs::read_symlink(staged, ec);
    if (ec) {
        return false;
    }
    const std::string temporary = target + ".installer-new";
    ::unlink(temporary.c_str());
    return ::symlink(link_target.c_str(), temporary.c_str()) == 0 &&
           ::rename(temporary.c_str(), target.c_str()) == 0;
}

}  // namespace

bool copy_payload(const std::string& payload, const std::string& target_root, std::string& error) {
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(payload, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string staged = it->path().string();
        const std::string target =
            target_root + "/" + it->path().lexically_relative(payload).string();
        struct stat st {};
        bool copied = false;
        if (::lstat(staged.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                copied = make_directory(target, st.st_mode);
            } else if (S_ISREG(st.st_mode)) {
                copied = copy_file(staged, target, st.st_mode);
            } else if (S_ISLNK(st.st_mode)) {
                copied = copy_link(staged, target);
            }
        }
        if (!copied) {
            error = "cannot install " + target;
            return false;
        }
    }
    if (ec) {
        error = "cannot read the unpacked payload: " + ec.message();
        return false;
    }
    return true;
}

}  // namespace valmon::installer
