/*
 * Builds gzip-compressed GNU tar packages from lists of entries and describes a directory tree as
 * a map, so that tests can check whether an installation left a root as it found it. write_package
 * sets each entry's type and permissions and stores a regular file's content or a link's target.
 * snapshot turns everything below a root into one text per path. untouched compares that map with
 * kIdleState.
 */
#include "tools/installer/tests/package_fixture.h"

#include <archive.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace valmon::installer::package_fixture {

namespace fs = std::filesystem;

// Returns early through ASSERT_EQ when opening, writing a header or closing fails, which fails the
// calling test. The file may then be left incomplete.
void write_package(const std::string& path, const std::vector<entry>& entries) {
    const std::unique_ptr<archive, int (*)(archive*)> out{archive_write_new(), archive_write_free};
    archive_write_add_filter_gzip(out.get());
    archive_write_set_format_gnutar(out.get());
    ASSERT_EQ(archive_write_open_filename(out.get(), path.c_str()), ARCHIVE_OK);
    for (const entry& e : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> item{archive_entry_new(),
                                                                            archive_entry_free};
        archive_entry_set_pathname(item.get(), e.name.c_str());
        archive_entry_set_filetype(item.get(), e.type);
        archive_entry_set_perm(item.get(), e.mode);
        // A link carries only its target. Only a regular file gets a size and data, so directories
        // and device nodes are written as bare headers.
        if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(item.get(), e.data.c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(item.get(), static_cast<la_int64_t>(e.data.size()));
        }
        ASSERT_EQ(archive_write_header(out.get(), item.get()), ARCHIVE_OK) << e.name;
        if (e.type == AE_IFREG) {
            archive_write_data(out.get(), e.data.data(), e.data.size());
        }
    }
    ASSERT_EQ(archive_write_close(out.get()), ARCHIVE_OK);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    // Paths are made relative to `root` with a leading "/", so that they match kIdleState keys
    // such as "/var/lib". An empty root gives an empty map.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = "/" + item.path().lexically_relative(root).string();
        // Tested before is_directory, which follows links, so that a link to a directory is
        // recorded as a link and not as "dir".
        if (item.is_symlink()) {
            files[path] = "link " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            files[path] = "dir";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            // The permission bits are written in decimal: a 0644 file holding "conf" becomes "file
            // 420 conf".
            const auto mode = static_cast<unsigned>(fs::status(item.path()).permissions());
            files[path] =
                "file " + std::to_string(mode) + " " +
                std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    return files;
}

const std::map<std::string, std::string> kIdleState{
    {"/var", "dir"}, {"/var/lib", "dir"}, {"/var/lib/orvane", "dir"}};

// True only for an empty root or one holding exactly the three idle directories. Any extra file,
// such as one a script touched, makes it false.
bool untouched(const std::string& root) {
    const std::map<std::string, std::string> files = snapshot(root);
    return files.empty() || files == kIdleState;
}

entry script(std::string name, std::string body) {
    // Every script is executable, 0755, under "scripts/", and its body is followed by a newline.
    return {"scripts/" + std::move(name), AE_IFREG, 0755, "#!/bin/sh\n" + std::move(body) + "\n"};
}

}  // namespace valmon::installer::package_fixture
