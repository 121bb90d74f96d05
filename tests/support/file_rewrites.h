#pragma once

#include <sys/inotify.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/runloop/unique_fd.h"

namespace valmon::test_support {

// How often a file has been written since this was made: put in place by a rename (an atomic
// save) or closed after writing in place. Watches the file's directory, which must exist; -1
// from count() when it cannot be watched.
class FileRewrites {
public:
    explicit FileRewrites(const std::string& path)
        : m_fd{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)},
          m_name{path.substr(path.rfind('/') + 1)} {
        const std::string directory = path.substr(0, path.rfind('/'));
        if (!m_fd ||
            ::inotify_add_watch(m_fd.get(), directory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            m_fd.reset();
        }
    }

    // Reads the events so far; call it now and then over long runs, so that the kernel's queue
    // does not overflow.
    int count() {
        if (!m_fd) {
            return -1;
        }
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            const ssize_t length = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (length <= 0) {
                return m_count;
            }
            for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                const char* name = buffer.data() + at + sizeof event;
                if (event.len > 0 && m_name == name) {
                    count_event(event.mask);
                }
                at += sizeof event + event.len;
            }
        }
    }

private:
    // A file made unnamed and linked in place, then renamed over the old one, is closed under
    // its final name after the rename: that close is the same write.
    void count_event(std::uint32_t mask) {
        if ((mask & IN_MOVED_TO) != 0) {
            ++m_count;
            m_renamed_open = true;
        } else if (m_renamed_open) {
            m_renamed_open = false;
        } else {
            ++m_count;
        }
    }

    runloop::UniqueFd m_fd;
    std::string m_name;
    int m_count{0};
    bool m_renamed_open{false};
};

}  // namespace valmon::test_support
