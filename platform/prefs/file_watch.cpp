/*
 * Watches one file by putting inotify on its parent directory and matching each event's name
 * against the file's name. create registers the inotify descriptor on the run loop. When the
 * descriptor becomes readable, the handler drains every queued event and calls the callback once
 * if any event concerned the file or the queue overflowed. The destructor removes that source from
 * the loop.
 */
#include "platform/prefs/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace valmon::prefs {
namespace {

// Atomic writers rename a finished file into place; others write it where it is.
constexpr std::uint32_t kChangeMask = IN_CLOSE_WRITE | IN_MOVED_TO;

}  // namespace

std::unique_ptr<FileWatch> FileWatch::create(runloop::RunLoop& loop, const std::string& path,
                                             Callback on_change) {
    const std::filesystem::path file{path};
    const std::string dir = file.parent_path().string();
    runloop::UniqueFd fd{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    // Both failures return nullptr; the descriptor is closed by its owner as fd goes out of scope.
    if (!fd || ::inotify_add_watch(fd.get(), dir.c_str(), kChangeMask) < 0) {
        return nullptr;
    }
    auto watch = std::make_unique<FileWatch>(Token{}, loop, std::move(fd), file.filename().string(),
                                             std::move(on_change));
    FileWatch* self = watch.get();
    // The handler holds a raw pointer to the watch, so it must not run after the destructor has
    // removed the source.
    watch->source_ = loop.add_fd(watch->fd_.get(), runloop::kReadable, [self](unsigned) {
        if (self->drain_events()) {
            // Last: the callback may end the watch.
            self->on_change_();
        }
    });
    return watch;
}

FileWatch::~FileWatch() {
    loop_.remove(source_);
}

bool FileWatch::drain_events() const {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        // The descriptor is non-blocking, so once the queue is empty the read fails and the loop
        // returns what it found.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return changed;
        }
        const auto size = static_cast<std::size_t>(n);
        // A single read may hold several records, and a burst of changes yields one true result,
        // hence one callback.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const std::size_t name_at = at + sizeof(inotify_event);
            const char* name = buffer + name_at;
            const std::size_t length =
                ::strnlen(name, std::min<std::size_t>(event.len, size - name_at));
            // Lost events may have been ours.
            if ((event.mask & IN_Q_OVERFLOW) != 0 || std::string_view{name, length} == name_) {
                changed = true;
            }
            // Each record is a header followed by event.len bytes of name, so this steps to the
            // next record.
            at = name_at + event.len;
        }
    }
}

}  // namespace valmon::prefs
