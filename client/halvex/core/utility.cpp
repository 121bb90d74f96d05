#include "client/halvex/core/utility.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace valmon::halvex {

utility& utility::instance() {
    static utility shared;
    return shared;
}

utility::utility() {
    const char* mirror = std::getenv("ORVANE_LOG_STDERR");
    m_mirror_to_stderr = mirror != nullptr && std::string_view{mirror} == "1";
}

void utility::printLog(std::string_view text) {
    const std::string line{text};
    // The text is data, never a format: a "%" in it must not reach the formatter.
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    if (m_mirror_to_stderr) {
        std::fprintf(stderr, "%s%s", line.c_str(), line.ends_with('\n') ? "" : "\n");
    }
}

}  // namespace valmon::halvex
