/*
 * Turns sockets in a sim directory into devices. present scans the directory, and read_events
 * drains the inotify fd that make_sim_socket_source set up. A socket that is created or moved in
 * becomes an added event only if connect_sim_socket reaches a server, and its key is then
 * remembered. Deleting or moving out a device-named entry gives a removed event, and losing the
 * directory removes every remembered key. Keys are the directory path joined to the entry name.
 */
#include "platform/hid/sim_socket_source.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/hid/sim_socket_transport.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::hid {
namespace {

// Reads of the inotify fd in one call at most; the rest waits for the next wake-up.
constexpr int kMaxReadsPerCall = 16;

// An empty name is what an event about the watched directory itself carries, and dot-named entries
// are not devices.
bool is_device_name(std::string_view name) {
    return !name.empty() && name[0] != '.';
}

// lstat, so a symbolic link to a socket is not taken for one.
bool is_socket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SimSocketSource final : public DeviceSource {
public:
    SimSocketSource(std::string dir, runloop::UniqueFd inotify)
        : dir_{std::move(dir)}, inotify_{std::move(inotify)} {}

    std::vector<DeviceEvent> present() override {
        std::vector<DeviceEvent> events;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
            const std::string name = entry.path().filename().string();
            if (is_device_name(name)) {
                add(name, events);
            }
        }
        return events;
    }

    int watch_fd() const override { return inotify_.get(); }

    std::vector<DeviceEvent> read_events() override {
        std::vector<DeviceEvent> events;
        // Aligned so that the records read into the buffer can be viewed as inotify_event.
        alignas(inotify_event) char buffer[4096];
        // The fd is non-blocking, so a read on an empty queue returns -1 and ends the loop. Events
        // beyond 16 reads keep the fd readable for the next wake-up.
        for (int i = 0; i < kMaxReadsPerCall; ++i) {
            const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            // Each record is a fixed header followed by len bytes of name. The loop stops once a
            // whole header no longer fits in what was read.
            for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                handle(*event, events);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    void handle(const inotify_event& event, std::vector<DeviceEvent>& events) {
        // A removed event goes out for every remembered key, and the set is emptied so later
        // events start afresh.
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            // The directory went away, and every device with it.
            for (const std::string& key : known_) {
                events.push_back({DeviceEventKind::removed, key, nullptr});
            }
            known_.clear();
            return;
        }
        // The name is NUL-terminated within its len bytes; len is 0 for events about the directory
        // itself.
        const std::string name = event.len > 0 ? std::string(event.name) : std::string();
        if (!is_device_name(name)) {
            return;
        }
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            add(name, events);
        } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            const std::string key = path_of(name);
            known_.erase(key);
            events.push_back({DeviceEventKind::removed, key, nullptr});
        }
    }

    // Entries that are not sockets, or whose server does not answer, produce no event and are not
    // remembered.
    void add(const std::string& name, std::vector<DeviceEvent>& events) {
        const std::string key = path_of(name);
        if (!is_socket(key)) {
            return;
        }
        // A socket nobody serves (left behind by a sim that died) is no device.
        auto transport = connect_sim_socket(key);
        if (!transport) {
            return;
        }
        known_.insert(key);
        events.push_back({DeviceEventKind::added, key, std::move(transport).value()});
    }

    std::string path_of(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    runloop::UniqueFd inotify_;
    std::set<std::string> known_;
};

}  // namespace

Result<std::unique_ptr<DeviceSource>> make_sim_socket_source(const std::string& dir) {
    using Outcome = Result<std::unique_ptr<DeviceSource>>;
    // Non-blocking, which read_events needs to stop when the queue is empty.
    runloop::UniqueFd inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    if (!inotify) {
        return Outcome::failure(std::string("inotify: ") + std::strerror(errno));
    }
    // IN_ONLYDIR makes the watch fail unless the path is a directory. The self events report the
    // directory being deleted or moved.
    constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(inotify.get(), dir.c_str(), kMask) < 0) {
        return Outcome::failure(dir + ": " + std::strerror(errno));
    }
    // Trailing slashes would make keys differ from the paths upssim prints.
    std::string clean = dir;
    // Example: "/run/sim/" becomes "/run/sim", giving keys such as "/run/sim/ups1". A lone "/" is
    // kept.
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    return Outcome::success(
        std::make_unique<SimSocketSource>(std::move(clean), std::move(inotify)));
}

}  // namespace valmon::hid
