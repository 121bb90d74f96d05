#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/run_loop.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::prefs {

// Change notices for one file, delivered on a run loop: inotify on the file's directory,
// filtered by the file's name. A file replaced by a rename or written and closed in place counts
// as changed; a burst of changes read together gives one notice.
class FileWatch {
public:
    using Callback = std::function<void()>;

    // nullptr when the directory does not exist or inotify refuses.
    static std::unique_ptr<FileWatch> create(runloop::RunLoop& loop, const std::string& path,
                                             Callback on_change);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

private:
    struct Token {};

public:
    // For create() only: the token cannot be made outside.
    FileWatch(Token, runloop::RunLoop& loop, runloop::UniqueFd fd, std::string name,
              Callback on_change)
        : loop_{loop},
          fd_{std::move(fd)},
          name_{std::move(name)},
          on_change_{std::move(on_change)} {}

private:
    // True when a pending event concerns the file.
    bool drain_events() const;

    runloop::RunLoop& loop_;
    runloop::UniqueFd fd_;
    std::string name_;
    Callback on_change_;
    runloop::SourceId source_{runloop::kNoSource};
};

}  // namespace valmon::prefs
