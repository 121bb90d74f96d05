#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace valmon::fs {

// Replaces `path` with `content` so that a crash or a full disk leaves either the old file or
// the new one, never a mix: a temporary file in the same directory, fsync, rename, then fsync of
// the directory. A link at `path` is replaced, not followed. The temporary file is removed on
// failure, errno kept. `mode` applies to the new file.
bool write_file_atomically(const std::string& path, std::string_view content, mode_t mode);

// Removes what interrupted replacements left in `dir`: the temporary files "<name>.XXXXXX" of
// every `name` that `is_target` accepts. Only the one writer of those files may call it, while
// none of its replacements is under way.
void remove_interrupted_writes(const std::string& dir,
                               const std::function<bool(std::string_view name)>& is_target);

// What a whole-file read found.
enum class read_result {
    ok,
    missing,      // nothing at the path
    not_regular,  // a FIFO, a directory, a device or a socket
    too_large,    // more than the bound
    failed,       // there, but open or read failed
};

// Whether a symbolic link at the path is read through, or counts as not a regular file.
enum class links { follow, refuse };

// Whole-file read, bounded by max_size; `out` is set only when the result is ok.
read_result read_regular_file(const std::string& path, std::string& out, std::size_t max_size,
                              links at_path = links::follow);

// The same, true only for ok.
bool read_file(const std::string& path, std::string& out, std::size_t max_size);

}  // namespace valmon::fs
