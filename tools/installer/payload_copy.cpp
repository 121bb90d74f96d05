#include "tools/installer/payload_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/atomic_file.h"
#include "platform/runloop/fd_write.h"
#include "platform/runloop/unique_fd.h"
#include "tools/installer/hold_point.h"
#include "tools/installer/stop_signals.h"

namespace valmon::installer {

namespace {

namespace stdfs = std::filesystem;

// The daemon is the largest file a package carries; a sanitizer build of it is tens of MiB.
constexpr std::size_t kMaxFileSize = 512u * 1024 * 1024;

// ".NAME" + `suffix` beside `target`.
std::string side_name(const std::string& target, const char* suffix) {
    const std::size_t slash = target.rfind('/');
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + suffix;
}

bool make_directory(const std::string& target, mode_t mode, StagingJournal& journal) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    return errno == ENOENT && journal.add_directory(target) &&
           ::mkdir(target.c_str(), mode & 07777) == 0;
}

bool write_staged_file(const std::string& source, const std::string& staged, mode_t mode) {
    std::string content;
    if (!fs::read_file(source, content, kMaxFileSize)) {
        return false;
    }
    ::unlink(staged.c_str());
    const runloop::UniqueFd fd{
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    return fd && runloop::write_all(fd.get(), content) && ::fchmod(fd.get(), mode & 0777) == 0 &&
           ::fsync(fd.get()) == 0;
}

bool write_staged_link(const std::string& source, const std::string& staged) {
    std::error_code ec;
    const stdfs::path link_target = stdfs::read_symlink(source, ec);
    ::unlink(staged.c_str());
    return !ec && ::symlink(link_target.c_str(), staged.c_str()) == 0;
}

// The old file stays reachable under a second name until the new system is in place whole, so
// that a rename failing part way can put the old one back.
bool keep_old_file(const std::string& target, StagingJournal& journal) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    const std::string kept = side_name(target, ".installer-old");
    ::unlink(kept.c_str());
    // A link is kept as the link, not what it points to.
    return journal.add_kept(kept, target) &&
           ::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), 0) == 0;
}

bool stage_entry(const std::string& source, const std::string& target, StagingJournal& journal) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        return make_directory(target, st.st_mode, journal);
    }
    // A directory in its place would make the rename fail once the system is half replaced.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return false;
    }
    const std::string staged = side_name(target, ".installer-new");
    if (!journal.add_file(staged, target)) {
        return false;
    }
    const bool written = S_ISREG(st.st_mode)   ? write_staged_file(source, staged, st.st_mode)
                         : S_ISLNK(st.st_mode) ? write_staged_link(source, staged)
                                               : false;
    return written && keep_old_file(target, journal);
}

}  // namespace

bool stage_payload(const std::string& payload, const std::string& target_root,
                   StagingJournal& journal, std::string& error) {
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(payload, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string target =
            target_root + "/" + it->path().lexically_relative(payload).string();
        if (!stage_entry(it->path().string(), target, journal)) {
            error = "cannot install " + target;
            return false;
        }
        step_done("staged " + target);
        if (stopped(error)) {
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
