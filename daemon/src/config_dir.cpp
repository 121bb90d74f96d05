/*
 * Prepares and inspects the daemon's configuration directory and clears leftovers of interrupted
 * writes there and beside the device cache. Each cleanup gets a predicate naming only files the
 * daemon writes: the configuration file, the hook script and history files in the configuration
 * directory, and the cache file in its own directory.
 */
#include "daemon/src/config_dir.h"

#include <string>
#include <string_view>

#include "common/digits.h"
#include "daemon/src/trusted_paths.h"
#include "platform/fs/atomic_file.h"
#include "platform/paths/paths.h"

namespace valmond {
namespace {

// "watthistory%04d.plist"
bool is_history_name(std::string_view name) {
    constexpr std::string_view kPrefix = "watthistory";
    constexpr std::string_view kSuffix = ".plist";
    // "watthistory0007.plist" matches; "watthistory7.plist" fails on length before its digits are
    // checked.
    if (name.size() != kPrefix.size() + 4 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    return valmon::is_digits(name.substr(kPrefix.size(), 4));
}

std::string file_name(const std::string& path) {
    // With no '/', rfind yields npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

bool prepare_config_dir() {
    return prepare_dir(valmon::paths::config_dir(), 0755) == dir_state::usable;
}

bool config_dir_foreign() {
    return inspect_dir(valmon::paths::config_dir()) == dir_state::foreign;
}

void remove_interrupted_stores() {
    const std::string config_name = file_name(valmon::paths::config_file());
    const std::string script_name = file_name(valmon::paths::hook_script());
    valmon::fs::remove_interrupted_writes(valmon::paths::config_dir(), [&](std::string_view name) {
        return name == config_name || name == script_name || is_history_name(name);
    });
    const std::string cache = valmon::paths::device_cache();
    const std::string cache_name = file_name(cache);
    // The cache's directory is its path minus the file name, with the trailing slash kept.
    valmon::fs::remove_interrupted_writes(
        cache.substr(0, cache.size() - cache_name.size()),
        [&](std::string_view name) { return name == cache_name; });
}

}  // namespace valmond
