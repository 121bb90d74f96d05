#include "tools/installer/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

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

// The installer's state directory, held for this run: one installation at a time, and what an
// interrupted one left is finished before anything else.
class InstallerState {
public:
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
        if (::access(m_staging.c_str(), F_OK) == 0 &&
            (!StagingJournal::recover(m_staging, error) || !remove_staging())) {
            return false;
        }
        if (::mkdir(m_staging.c_str(), 0700) != 0) {
            error = "cannot make " + m_staging;
            return false;
        }
        return true;
    }
    bool remove_staging() const {
        std::error_code ec;
        stdfs::remove_all(m_staging, ec);
        return !ec;
    }
    const std::string& staging() const { return m_staging; }

private:
    runloop::UniqueFd m_lock;
    std::string m_staging;
};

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
// A system that had none of the package's files has no service of the package's to start.
installer_status start_old_system(const installer_options& options, const std::string& unpacked,
                                  bool had_files, std::string& message) {
    if (!had_files) {
        message += ": the system is left as it was";
        return installer_status::old_system;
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
                          StagingJournal& journal, std::string& message) {
    const bool had_files = journal.keeps_old_files();
    if (!journal.commit()) {
        journal.roll_back();
        message = "cannot record the installation";
        return start_old_system(options, unpacked, had_files, message);
    }
    step_done("committed");
    if (!journal.place(message)) {
        if (!journal.put_back()) {
            message +=
                ", and the old system cannot be put back whole: the next installation finishes "
                "this one, and until then the service is not running";
            return installer_status::unfinished;
        }
        return start_old_system(options, unpacked, had_files, message);
    }
    journal.release_kept();
    step_done("in place");
    return start_new_system(options, unpacked, message);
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
        return kRefused;
    }
    StagingJournal journal;
    const std::string unpacked = state.staging() + "/unpacked";
    if (!journal.open(state.staging())) {
        message = "cannot record the installation";
        state.remove_staging();
        return kRefused;
    }
    if (!prepare(package->get(), unpacked, journal, message)) {
        journal.roll_back();
        state.remove_staging();
        return kRefused;
    }
    // The point of no return is the preinstall script's start: it stops the running daemon, which
    // only a system in place whole starts again. A stop signal from there on is not obeyed.
    installer_status status = installer_status::installed;
    if (!run_script(unpacked, "preinstall", *options, message)) {
        const bool had_files = journal.keeps_old_files();
        journal.roll_back();
        status = start_old_system(*options, unpacked, had_files, message);
    } else {
        status = complete(*options, unpacked, journal, message);
    }
    if (status != installer_status::unfinished) {
        state.remove_staging();
    }
    return status;
}

}  // namespace valmon::installer
