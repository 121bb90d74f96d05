#include "tools/installer/installer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>

#include "platform/paths/paths.h"
#include "platform/runloop/process.h"
#include "tools/installer/installer_options.h"
#include "tools/installer/package_archive.h"
#include "tools/installer/payload_copy.h"

namespace valmon::installer {

namespace {

namespace stdfs = std::filesystem;

// A directory only this user can reach (mkdtemp makes it 0700), removed with its contents.
class StagingDir {
public:
    bool create() {
        std::error_code ec;
        std::string pattern = (stdfs::temp_directory_path(ec) / "orvane-installer.XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        m_path = pattern;
        return true;
    }
    ~StagingDir() {
        if (!m_path.empty()) {
            std::error_code ec;
            stdfs::remove_all(m_path, ec);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string status_text(int status) {
    if (WIFEXITED(status)) {
        return "status " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

// A script the package may carry; a missing one is not an error.
bool run_script(const std::string& staging, const char* name, const installer_options& options,
                std::string& error) {
    const std::string script = staging + "/scripts/" + name;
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

}  // namespace

bool run_installer(const std::vector<std::string>& args, std::string& error) {
    const std::optional<installer_options> options = parse_options(args, error);
    if (!options) {
        return false;
    }
    const std::optional<runloop::UniqueFd> package = open_package(options->package, error);
    if (!package) {
        return false;
    }
    StagingDir staging;
    if (!staging.create()) {
        error = "cannot make a directory to unpack the package";
        return false;
    }
    if (!unpack_package(package->get(), staging.path(), error) ||
        !run_script(staging.path(), "preinstall", *options, error)) {
        return false;
    }
    const std::string payload = staging.path() + "/payload";
    std::error_code ec;
    if (stdfs::is_directory(payload, ec) && !copy_payload(payload, paths::root(), error)) {
        return false;
    }
    return run_script(staging.path(), "postinstall", *options, error);
}

}  // namespace valmon::installer
