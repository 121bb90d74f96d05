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

// A script the package may carry; a missing one is not an error.
bool run_script(const std::string& unpacked, const char* name, const installer_options& options,
                std::string& error) {
    const std::string script = unpacked + "/scripts/" + name;
    struct stat st {};
    if (::lstat(script.c_str(), &st) != 0) {
        return true;
    }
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

// After the preinstall script: the staged files renamed into place, then the postinstall script.
bool complete(const installer_options& options, const std::string& unpacked,
              StagingJournal& journal, std::string& error) {
    if (!journal.commit()) {
        error = "cannot record the installation";
        return false;
    }
    step_done("committed");
    if (!journal.roll_forward()) {
        // What could not be moved is not left lying beside its target.
        journal.roll_back();
        error = "cannot move the staged files into place";
        return false;
    }
    step_done("in place");
    return run_script(unpacked, "postinstall", options, error);
}

}  // namespace

bool run_installer(const std::vector<std::string>& args, std::string& error) {
    const std::optional<installer_options> options = parse_options(args, error);
    if (!options) {
        return false;
    }
    if (const std::optional<std::string> refusal = package_origin_refusal(options->package)) {
        error = *refusal;
        return false;
    }
    const std::optional<runloop::UniqueFd> package = open_package(options->package, error);
    if (!package) {
        return false;
    }
    InstallerState state;
    if (!state.acquire(error)) {
        return false;
    }
    StagingJournal journal;
    const std::string unpacked = state.staging() + "/unpacked";
    if (!journal.open(state.staging())) {
        error = "cannot record the installation";
        state.remove_staging();
        return false;
    }
    // The point of no return is the preinstall script's start: it stops the running daemon, which
    // only the completed installation starts again. A stop signal from there on is not obeyed.
    if (!prepare(package->get(), unpacked, journal, error) ||
        !run_script(unpacked, "preinstall", *options, error)) {
        journal.roll_back();
        state.remove_staging();
        return false;
    }
    const bool ok = complete(*options, unpacked, journal, error);
    state.remove_staging();
    return ok;
}

}  // namespace valmon::installer
