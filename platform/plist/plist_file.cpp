/*
 * Reads and writes property list files. load_text checks the file with stat and caps its size
 * before reading it, load_file parses that text, and save_file writes a tree through an atomic
 * replacement. Each failure is sorted into missing, unreadable or malformed.
 */
#include "platform/plist/plist_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/atomic_file.h"

namespace valmon::plist {

load_status load_text(const std::string& path, std::string& out, std::size_t max_size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only a file that does not exist counts as missing; any other stat failure, such as a
        // denied permission, counts as unreadable.
        return errno == ENOENT ? load_status::missing : load_status::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        return load_status::unreadable;
    }
    // Oversize is reported as malformed, so a caller can tell it apart from a read failure.
    if (static_cast<std::size_t>(st.st_size) > max_size) {
        return load_status::malformed;
    }
    // Bounded a second time: the file may have grown since it was looked at.
    return fs::read_file(path, out, max_size) ? load_status::ok : load_status::unreadable;
}

load_status load_file(const std::string& path, Plist& out, std::size_t max_size) {
    std::string text;
    const load_status status = load_text(path, text, max_size);
    if (status != load_status::ok) {
        return status;
    }
    std::optional<Plist> parsed = from_xml(text);
    if (!parsed) {
        return load_status::malformed;
    }
    out = std::move(*parsed);
    return load_status::ok;
}

bool save_file(const std::string& path, Node root, mode_t mode) {
    const std::string xml = to_xml(root);
    // An empty serialization (a null root) fails before the file is touched, so the old file stays
    // as it was.
    return !xml.empty() && fs::write_file_atomically(path, xml, mode);
}

}  // namespace valmon::plist
