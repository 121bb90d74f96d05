/*
 * Keeps an append-only log of reports, one line per report: the first byte as a decimal ID, a
 * space, the hex of every byte, and a newline.
 */
#include "tools/upssim/writes_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hid/hex_bytes.h"

namespace valmon::upssim {

hid::Result<WritesLog> WritesLog::open(const std::string& path) {
    // O_APPEND places each write at the current end of the file; O_CREAT makes the file with mode
    // 0644 if it is missing.
    runloop::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
    if (!fd) {
        return hid::Result<WritesLog>::failure(path + ": " + std::strerror(errno));
    }
    return hid::Result<WritesLog>::success(WritesLog{std::move(fd)});
}

void WritesLog::record(std::span<const std::uint8_t> report) {
    // An empty report has no ID byte, so nothing is written.
    if (report.empty()) {
        return;
    }
    const std::string line = std::to_string(report[0]) + " " + hid::format_hex_bytes(report) + "\n";
    // The write result is ignored, so a failed or short write is neither retried nor reported.
    [[maybe_unused]] const ssize_t n = ::write(fd_.get(), line.data(), line.size());
}

}  // namespace valmon::upssim
