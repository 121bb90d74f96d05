#include "tools/installer/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "platform/runloop/unique_fd.h"
#include "tools/installer/hold_point.h"
#include "tools/installer/installer_options.h"
#include "tools/installer/package_archive.h"
#include "tools/installer/package_origin.h"
#include "tools/installer/payload_copy.h"
#include "tools/installer/staging_journal.h"
#include "tools/installer/stop_signals.h"

namespace valmon::installer {

namespace {

namespace stdfs = std::filesystem;

// Root's own directory: made where missing, refused when anyone else could change it.
bool root_directory(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

using recovery = StagingJournal::recovery;

// In the staging once its run has ended: a later run removes what is left and finishes nothing,
// even when the journal could not take the same record.
constexpr const char* kEndedMark = "ended";

// The installer's state directory, held for this run: one installation at a time, and what an
// interrupted one left is finished before anything else.
class InstallerState {
public:
    // False with `error` when this run cannot go on; `found` then says what is in place.
    bool acquire(std::string& error) {
        const std::string state = paths::installer_state();
        std::error_code ec;
        stdfs::create_directories(stdfs::path(state).parent_path(), ec);
        if (!root_directory(state, 0755)) {
            error = "cannot use " + state + ": not a directory only root can change";
            return false;
        }
        m_lock.reset(::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!m_lock || ::flock(m_lock.get(), LOCK_EX) != 0) {
            error = "cannot lock " + state;
            return false;
        }
        m_staging = state + "/staging";
        if (::access(m_staging.c_str(), F_OK) == 0) {
            if (::access(ended_mark().c_str(), F_OK) != 0) {
                m_found = StagingJournal::recover(m_staging, error);
            }
            if (m_found == recovery::unfinished) {
                return false;
            }
            if (const std::error_code failure = remove_staging()) {
                error = "cannot remove " + m_staging +
                        ", which an earlier installation left: " + failure.message();
                return false;
            }
        }
        if (::mkdir(m_staging.c_str(), 0700) != 0) {
            error = "cannot make " + m_staging;
            return false;
        }
        return true;
    }
    // This run has ended with a system whole: marked so, then removed. One that stays is named,
    // as no later run can start until it is gone.
    void close(std::string& message) const {
        mark_ended();
        const std::error_code failure = remove_staging();
        if (!failure) {
            return;
        }
        message += message.empty() ? "the installation was completed, but " : "; ";
        message += "cannot remove " + m_staging + ": " + failure.message() +
                   ", and no installation can run until it is removed";
    }
    const std::string& staging() const { return m_staging; }
    // What an earlier run's journal left in place before this run's own work.
    recovery found() const { return m_found; }

private:
    std::string ended_mark() const { return m_staging + "/" + kEndedMark; }
    void mark_ended() const {
        const runloop::UniqueFd mark{
            ::open(ended_mark().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
        const runloop::UniqueFd dir{
            ::open(m_staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
        if (mark && dir) {
            ::fsync(dir.get());
        }
    }
    // The mark goes last: a staging only partly removed still says that its run ended.
    std::error_code remove_staging() const {
        std::error_code ec;
        std::vector<stdfs::path> items;
        for (stdfs::directory_iterator it(m_staging, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() != kEndedMark) {
                items.push_back(it->path());
            }
        }
        for (const stdfs::path& item : items) {
            if (!ec) {
                stdfs::remove_all(item, ec);
            }
        }
        if (!ec) {
            stdfs::remove(ended_mark(), ec);
        }
        if (!ec) {
            stdfs::remove(m_staging, ec);
        }
        return ec;
    }

    runloop::UniqueFd m_lock;
    std::string m_staging;
    recovery m_found{recovery::untouched};
};

// This run leaves the system as it found it: what an earlier run's journal left decides which
// system that is and whether its service runs. `say_so` when nothing else would tell.
installer_status left_as_found(recovery found, bool say_so, std::string& message) {
    switch (found) {
        case recovery::untouched:
            if (say_so) {
                message += ": the system is left as it was";
            }
            return installer_status::old_system;
        case recovery::new_system:
            message +=
                ": the installation an earlier run left unfinished was completed first: its new "
                "system is in place, but its service is not running";
            return installer_status::installed_not_running;
        case recovery::old_system:
            message +=
                ": the installation an earlier run left unfinished was undone first: the old "
                "system is in place, but its service is not running";
            return installer_status::old_system_not_running;
        case recovery::unfinished:
            message +=
                ": neither system is whole, the next installation tries again, and until then "
                "the service is not running";
            break;
    }
    return installer_status::unfinished;
}

std::string status_text(int status) {
    if (WIFEXITED(status)) {
        return "status " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

bool has_script(const std::string& unpacked, const char* name) {
    struct stat st {};
    return ::lstat((unpacked + "/scripts/" + name).c_str(), &st) == 0;
}

// A script the package may carry; a missing one is not an error.
bool run_script(const std::string& unpacked, const char* name, const installer_options& options,
                std::string& error) {
    if (!has_script(unpacked, name)) {
        return true;
    }
    const std::string script = unpacked + "/scripts/" + name;
    const std::optional<int> status =
        runloop::run_process({script, options.package, options.target});
    if (!status) {
        error = std::string{"cannot run the "} + name + " script";
        return false;
    }
    if (!runloop::exited_ok(*status)) {
        error = std::string{"the "} + name + " script failed with " + status_text(*status);
        return false;
    }
    return true;
}

// Unpacked and staged beside the targets. False, with nothing of the system changed, on failure
// or a stop signal.
bool prepare(int package, const std::string& unpacked, StagingJournal& journal,
             std::string& error) {
    if (!unpack_package(package, unpacked, error)) {
        return false;
    }
    step_done("unpacked");
    const std::string payload = unpacked + "/payload";
    std::error_code ec;
    if (stopped(error) || (stdfs::is_directory(payload, ec) &&
                           !stage_payload(payload, paths::root(), journal, error))) {
        return false;
    }
    step_done("staged");
    return !stopped(error);
}

// Past the point of no return with the old files back in place: the package's postinstall
// script starts the service of whatever system is in place, which the preinstall script stopped.
// A system that had none of the package's files has no service of the package's to start: it is
// as this run found it.
installer_status start_old_system(const installer_options& options, const std::string& unpacked,
                                  bool had_files, recovery found, std::string& message) {
    if (!had_files) {
        return left_as_found(found, true, message);
    }
    std::string why = "the package has no postinstall script";
    if (has_script(unpacked, "postinstall") && run_script(unpacked, "postinstall", options, why)) {
        message += ": the old system is in place and its service was started again";
        return installer_status::old_system;
    }
    message +=
        ": the old system is in place, but its service could not be started again (" + why + ")";
    return installer_status::old_system_not_running;
}

// The new system in place whole: its postinstall script starts its service, and is run once more
// when it fails, so that the computer is not left without one on a passing failure.
installer_status start_new_system(const installer_options& options, const std::string& unpacked,
                                  std::string& message) {
    if (run_script(unpacked, "postinstall", options, message)) {
        return installer_status::installed;
    }
    std::string again;
    if (run_script(unpacked, "postinstall", options, again)) {
        message +=
            ", and succeeded when run again: the new system is in place and its service runs";
        return installer_status::installed;
    }
    message += ", also when run again: the new system is in place, but its service is not running";
    return installer_status::installed_not_running;
}

// After the preinstall script: the staged files renamed into place, then the postinstall script.
// A failure puts the old system back whole where it can.
installer_status complete(const installer_options& options, const std::string& unpacked,
                          StagingJournal& journal, recovery found, std::string& message) {
    const bool had_files = journal.keeps_old_files();
    if (!journal.commit()) {
        journal.roll_back();
        message = "cannot record the installation";
        return start_old_system(options, unpacked, had_files, found, message);
    }
    step_done("committed");
    if (!journal.place(message)) {
        std::string unused;
        if (!journal.put_back(unused)) {
            message +=
                ", and the old system cannot be put back whole: the next installation finishes "
                "this one, and until then the service is not running";
            return installer_status::unfinished;
        }
        return start_old_system(options, unpacked, had_files, found, message);
    }
    journal.release_kept();
    step_done("in place");
    return start_new_system(options, unpacked, message);
}

// This run's own installation, in the staging `state` holds.
installer_status install(const installer_options& options, int package, const InstallerState& state,
                         std::string& message) {
    StagingJournal journal;
    const std::string unpacked = state.staging() + "/unpacked";
    if (!journal.open(state.staging())) {
        message = "cannot record the installation";
        return left_as_found(state.found(), false, message);
    }
    if (!prepare(package, unpacked, journal, message)) {
        journal.roll_back();
        // A failure says what failed; a stop, only that it came.
        return left_as_found(state.found(), stop_signal() != 0, message);
    }
    // Only what a later run says hangs on this record: a journal that cannot take it fails at the
    // commit, which puts the old system back and starts its service.
    journal.pass_point_of_no_return();
    // The point of no return is the preinstall script's start: it stops the running daemon, which
    // only a system in place whole starts again. A stop signal from there on is not obeyed.
    installer_status status = installer_status::installed;
    if (!run_script(unpacked, "preinstall", options, message)) {
        const bool had_files = journal.keeps_old_files();
        journal.roll_back();
        status = start_old_system(options, unpacked, had_files, state.found(), message);
    } else {
        status = complete(options, unpacked, journal, state.found(), message);
    }
    if (status != installer_status::unfinished) {
        journal.mark_ended();
    }
    return status;
}

}  // namespace

installer_status run_installer(const std::vector<std::string>& args, std::string& message) {
    constexpr installer_status kRefused = installer_status::old_system;
    const std::optional<installer_options> options = parse_options(args, message);
    if (!options) {
        return kRefused;
    }
    if (const std::optional<std::string> refusal = package_origin_refusal(options->package)) {
        message = *refusal;
        return kRefused;
    }
    const std::optional<runloop::UniqueFd> package = open_package(options->package, message);
    if (!package) {
        return kRefused;
    }
    InstallerState state;
    if (!state.acquire(message)) {
        return left_as_found(state.found(), false, message);
    }
    const installer_status status = install(*options, package->get(), state, message);
    if (status == installer_status::unfinished) {
        return status;  // the journal stays for the next run
    }
    if (const int signal = stop_signal(); signal != 0 && message.empty()) {
        // A stop before the point of no return would have failed it.
        message = "signal " + std::to_string(signal) +
                  " came past the point of no return: the installation was completed";
    }
    state.close(message);
    return status;
}

}  // namespace valmon::installer
