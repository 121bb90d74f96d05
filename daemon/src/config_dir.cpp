#include "daemon/src/config_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/paths/paths.h"

namespace valmond {

bool prepare_config_dir() {
    constexpr mode_t kMode = 0755;
    const std::string dir = valmon::paths::config_dir();
    if (::mkdir(dir.c_str(), kMode) == 0) {
        return ::chmod(dir.c_str(), kMode) == 0;
    }
    struct stat st {};
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace valmond
