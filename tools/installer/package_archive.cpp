/*
 * Checks and unpacks a package. open_package vets the file through its open descriptor.
 * unpack_package streams the gzip tar with libarchive and passes each entry's name, type and link
 * target through entry_refusal. Only then does it rewrite the entry's path under the staging
 * directory and write it to disk. The first refused entry or library error stops the run with one
 * line in `error`, and entries written before it stay on disk. Name checks split paths with
 * components, which keeps empty pieces, so "a//b" is refused as a non-plain name.
 */
#include "tools/installer/package_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace valmon::installer {

namespace {

using archive_ptr = std::unique_ptr<archive, int (*)(archive*)>;

// Splits on each '/' and keeps empty pieces: "a//b/" gives "a", "", "b", and the trailing slash
// adds nothing because the loop stops on empty input.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return parts;
}

bool plain_name(std::string_view part) {
    return !part.empty() && part != "." && part != "..";
}

// A relative link target resolved from the link's directory stays inside payload/.
bool link_stays_in_payload(const std::vector<std::string_view>& link_parts,
                           std::string_view target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // Depth below payload/ of the directory holding the link.
    long depth = static_cast<long>(link_parts.size()) - 2;
    for (const std::string_view part : components(target)) {
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return true;
}

entry_type type_of(archive_entry* entry) {
    // Hard links are refused as other, whatever file type the header also carries.
    if (archive_entry_hardlink(entry) != nullptr) {
        return entry_type::other;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return entry_type::directory;
        case AE_IFREG:
            return entry_type::regular;
        case AE_IFLNK:
            return entry_type::symlink;
        default:
            return entry_type::other;
    }
}

// The entry's bytes from the archive into the file the writer opened for it.
bool copy_data(archive* reader, archive* writer) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = ARCHIVE_OK;
    // Each block is written at the offset the reader gives it. Any status other than OK ends the
    // loop, and only EOF counts as a whole copy.
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return false;
        }
    }
    return status == ARCHIVE_EOF;
}

std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "damaged archive";
}

}  // namespace

std::optional<runloop::UniqueFd> open_package(const std::string& path, std::string& error) {
    const std::string not_regular = "the package " + path + " is not a regular file";
    struct stat st {};
    // Refused before it is opened: opening a FIFO for reading waits for a writer for good (the
    // stop signals only restart it), and opening a device may act on it.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = not_regular;
        return std::nullopt;
    }
    // Non-blocking, in case it is swapped for such a file meanwhile; the open file is checked.
    runloop::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = "cannot open the package " + path;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = not_regular;
        return std::nullopt;
    }
    // Read as a plain file from here on.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot open the package " + path;
        return std::nullopt;
    }
    // Owner and mode come from the fstat of the open descriptor, so they describe the file that
    // will be read, not whatever the path names now.
    if (st.st_uid != 0) {
        error = "the package is not owned by root";
        return std::nullopt;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "the package is writable by group or others";
        return std::nullopt;
    }
    return fd;
}

std::optional<std::string> entry_refusal(std::string_view name, entry_type type,
                                         std::string_view link_target) {
    // Trailing slashes of directory entries are dropped, but one character is kept, so "/" stays
    // and is refused as absolute below.
    while (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
    }
    const std::string shown{name};
    if (name.empty() || name.front() == '/') {
        return "absolute or empty name in the package: " + shown;
    }
    const std::vector<std::string_view> parts = components(name);
    for (const std::string_view part : parts) {
        if (!plain_name(part)) {
            return "name leaving the payload in the package: " + shown;
        }
    }
    if (type == entry_type::other) {
        return "unsupported entry in the package: " + shown;
    }
    // Under scripts/ only the bare directory and the two regular script files pass;
    // scripts/preinstall as a symlink, or scripts/x, is refused.
    if (parts.front() == "scripts") {
        const bool script =
            parts.size() == 2 && (parts[1] == "preinstall" || parts[1] == "postinstall");
        if ((parts.size() == 1 && type == entry_type::directory) ||
            (script && type == entry_type::regular)) {
            return std::nullopt;
        }
        return "unexpected entry in the package's scripts: " + shown;
    }
    // Everything else must be the payload directory itself or lie below it; a bare "payload" that
    // is a file or link is refused.
    if (parts.front() != "payload" || (parts.size() == 1 && type != entry_type::directory)) {
        return "entry outside the payload in the package: " + shown;
    }
    if (type == entry_type::symlink && !link_stays_in_payload(parts, link_target)) {
        return "link leaving the payload in the package: " + shown;
    }
    return std::nullopt;
}

bool unpack_package(int fd, const std::string& staging, std::string& error) {
    // Both handles are freed by their deleters on every return path.
    const archive_ptr reader{archive_read_new(), archive_read_free};
    const archive_ptr writer{archive_write_disk_new(), archive_write_free};
    if (!reader || !writer) {
        error = "out of memory";
        return false;
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Checked above already; the library's own guards as well. Neither owners nor set-id bits
    // come from the archive: what is unpacked belongs to root, modes under the umask.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Read in 64 KiB blocks straight from the checked descriptor, not reopened by path.
    if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        error = "cannot read the package: " + archive_error(reader.get());
        return false;
    }
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    // Each header is checked before anything of it is written, so a refused entry leaves no file
    // of its own.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* raw_name = archive_entry_pathname(entry);
        const char* link = archive_entry_symlink(entry);
        const std::string name = raw_name != nullptr ? raw_name : "";
        const std::optional<std::string> refusal =
            entry_refusal(name, type_of(entry), link != nullptr ? link : "");
        if (refusal) {
            error = *refusal;
            return false;
        }
        // The entry is redirected under staging. The writer's symlink and ".." guards set above
        // still apply to the new path.
        archive_entry_set_pathname(entry, (staging + "/" + name).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK ||
            !copy_data(reader.get(), writer.get()) ||
            archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            error = "cannot unpack " + name + ": " + archive_error(writer.get());
            return false;
        }
    }
    // Any header status but EOF, warnings included, is reported as damage.
    if (status != ARCHIVE_EOF) {
        error = "damaged package: " + archive_error(reader.get());
        return false;
    }
    return true;
}

}  // namespace valmon::installer
