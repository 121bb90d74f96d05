/*
 * Carries out a list of configfs steps under a root (make a directory, link one path to another,
 * write an attribute) and records each step that succeeded so it can be undone in reverse. build()
 * runs the plan in order and stops at the first failure. The partly built object is then
 * destroyed, and its destructor's remove() undoes what was made. remove() pops steps from the end,
 * removing directories and links; writes need no undo. It collects each failure instead of
 * stopping.
 */
#include "tools/upsgadget/configfs_gadget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runloop/unique_fd.h"

namespace valmon::upsgadget {
namespace {

// Reads errno, so call it right after the failing system call, before anything else can change
// errno.
std::string failed(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> write_attribute(const std::string& path, const std::string& text) {
    // configfs takes an attribute's value from a single write.
    const runloop::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CLOEXEC)};
    if (!fd) {
        return failed(path);
    }
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
        return failed(path);
    }
    if (static_cast<std::size_t>(n) != text.size()) {
        return path + ": short write";
    }
    return std::nullopt;
}

hid::Result<ConfigfsGadget> ConfigfsGadget::build(std::string root,
                                                  const std::vector<ConfigfsStep>& plan) {
    using Kind = ConfigfsStep::Kind;
    ConfigfsGadget gadget(std::move(root));
    for (const ConfigfsStep& step : plan) {
        const std::string target = gadget.path(step.path);
        std::optional<std::string> why;
        // A symlink step's value is itself a root-relative path, so both ends are resolved under
        // the root; a write step's value is the text written.
        if (step.kind == Kind::mkdir && ::mkdir(target.c_str(), 0755) != 0) {
            why = failed(target);
        } else if (step.kind == Kind::symlink &&
                   ::symlink(gadget.path(step.value).c_str(), target.c_str()) != 0) {
            why = failed(target);
        } else if (step.kind == Kind::write) {
            why = write_attribute(target, step.value);
        }
        if (why) {
            // Returning here destroys `gadget`, whose destructor removes the steps already in
            // made_, last first, so a failed build leaves nothing behind.
            return hid::Result<ConfigfsGadget>::failure(*why);
        }
        // Only steps that succeeded are recorded, so remove() never tries to undo something that
        // was not made.
        gadget.made_.push_back(step);
    }
    return hid::Result<ConfigfsGadget>::success(std::move(gadget));
}

ConfigfsGadget::ConfigfsGadget(ConfigfsGadget&& other) noexcept
    : root_{std::move(other.root_)}, made_{std::exchange(other.made_, {})} {}

std::vector<std::string> ConfigfsGadget::remove() {
    using Kind = ConfigfsStep::Kind;
    std::vector<std::string> problems;
    while (!made_.empty()) {
        const ConfigfsStep step = std::move(made_.back());
        made_.pop_back();
        const std::string target = path(step.path);
        // Write steps have no undo. Going in reverse takes a symlink out before the directories it
        // sits in, and children before their parents.
        if ((step.kind == Kind::mkdir && ::rmdir(target.c_str()) != 0) ||
            (step.kind == Kind::symlink && ::unlink(target.c_str()) != 0)) {
            problems.push_back(failed(target));
        }
    }
    return problems;
}

}  // namespace valmon::upsgadget
