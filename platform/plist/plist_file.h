#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/plist/plist.h"

namespace valmon::plist {

enum class load_status {
    ok,
    missing,     // no such file
    unreadable,  // there, but it could not be read
    malformed,   // read, but larger than allowed or not a property list
};

// Reads a file of at most `max_size` bytes; malformed when it is larger. `out` is set only for ok.
load_status load_text(const std::string& path, std::string& out, std::size_t max_size);

// Reads and parses an XML property list of at most `max_size` bytes. `out` is set only for ok.
load_status load_file(const std::string& path, Plist& out, std::size_t max_size);

// Writes `root` as XML over `path` atomically (temp file, fsync, rename): a crash leaves the
// old file or the new one.
bool save_file(const std::string& path, Node root, mode_t mode);

}  // namespace valmon::plist
