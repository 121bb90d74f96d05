#include "daemon/src/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/run_mode.h"
#include "platform/paths/paths.h"
#include "platform/runloop/fd_write.h"
#include "platform/runloop/unique_fd.h"

namespace valmond {
namespace {

std::int64_t wall_seconds() {
    const auto now = daemon_loop_or_null() != nullptr ? daemon_loop_or_null()->clock().wall()
                                                      : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Takes the length rather than looking for a terminator: a full field need not hold one.
void strip_tail_spaces(char* text, std::size_t len) {
    while (len > 1 && text[len - 1] == ' ') {
        text[--len] = '\0';
    }
}

// Said once on standard error, so that a log that is never written does not go unnoticed.
void refuse_log_file(const std::string& path) {
    static bool said = false;
    if (!said) {
        said = true;
        const std::string text =
            "valmond: " + path + " is not a regular file: the daemon goes on without its log\n";
        valmon::runloop::write_all(STDERR_FILENO, text);
    }
}

// Only a regular file is the log. Never through a link planted at the path (root would append
// to whatever it names), and never waiting: a FIFO without a reader would hold the daemon.
valmon::runloop::UniqueFd open_log_file() {
    const std::string path = valmon::paths::log_file();
    valmon::runloop::UniqueFd file{::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666)};
    struct stat st {};
    const bool regular = file ? ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)
                              : ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    if (!regular) {
        refuse_log_file(path);
        return {};
    }
    return file;
}

}  // namespace

std::string_view format_log_line(std::array<char, kLogLineSize>& record, std::int64_t epoch_seconds,
                                 std::string_view message) {
    const std::time_t t = static_cast<std::time_t>(epoch_seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    // The daemon never changes its locale, so %X and %p are the C locale's.
    std::size_t len = std::strftime(record.data(), record.size(), "%Y/%m/%d %X %p", &local);
    const std::size_t room = record.size() - 1 - len;
    if (message.size() > room) {
        // Too long for the line: cut, but keep the line end.
        const bool newline = !message.empty() && message.back() == '\n';
        message = message.substr(0, newline ? room - 1 : room);
        std::memcpy(record.data() + len, message.data(), message.size());
        len += message.size();
        if (newline) {
            record[len++] = '\n';
        }
    } else {
        std::memcpy(record.data() + len, message.data(), message.size());
        len += message.size();
    }
    record[len] = '\0';
    return {record.data(), len};
}

void record_log(std::string_view message) {
    if (is_alone_mode()) {
        return;
    }
    static std::array<char, kLogLineSize> record{};
    const std::string_view line = format_log_line(record, wall_seconds(), message);
    const valmon::runloop::UniqueFd file = open_log_file();
    if (file) {
        valmon::runloop::write_all(file.get(), line);
    }
}

void post_event(int index) {
    if (index >= 0 && index < static_cast<int>(log_strings.size())) {
        record_log(log_strings[static_cast<std::size_t>(index)]);
    }
}

void dbg_log(const char* /*format*/, ...) {}

std::array<char, 32> get_time_str(std::int64_t seconds) {
    std::array<char, 32> text{};
    const std::int64_t in_day = ((seconds % 86400) + 86400) % 86400;
    const int h = static_cast<int>(in_day / 3600);
    const int m = static_cast<int>(in_day / 60 % 60);
    const int s = static_cast<int>(in_day % 60);
    if (h != 0) {
        std::snprintf(text.data(), text.size(), "%d hr., %d min., %d sec.", h, m, s);
    } else if (m != 0) {
        std::snprintf(text.data(), text.size(), "%d min., %d sec.", m, s);
    } else {
        std::snprintf(text.data(), text.size(), "%d sec.", s);
    }
    return text;
}

void log_off_delay_out_of_range(std::int64_t seconds) {
    log_formatted(
        "\tThe settings of UPS shutdown time is %s which is out of this UPS specification. The "
        "UPS will not be turned off.\n",
        get_time_str(seconds).data());
}

std::int64_t get_time() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void trim_space(char* text, std::size_t size) {
    std::size_t len = ::strnlen(text, size);
    std::size_t lead = 0;
    while (lead < len && text[lead] == ' ') {
        ++lead;
    }
    if (lead > 0) {
        std::memmove(text, text + lead, len - lead);
        std::fill(text + len - lead, text + len, '\0');
        len -= lead;
    }
    strip_tail_spaces(text, len);
}

void eliminate_tail_space(char* text) {
    strip_tail_spaces(text, std::strlen(text));
}

}  // namespace valmond
