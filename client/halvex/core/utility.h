#pragma once

#include <string_view>

namespace valmon::halvex {

// The application's log: the system log, always with the format "%s". ORVANE_LOG_STDERR=1
// mirrors every line to standard error (tests read it there).
class utility {
public:
    static utility& instance();
    void printLog(std::string_view text);

private:
    utility();
    bool m_mirror_to_stderr{false};
};

}  // namespace valmon::halvex
