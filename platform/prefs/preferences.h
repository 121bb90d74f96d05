#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/plist.h"

// One power-management preference file: its top-level dictionary loaded, edited in memory and
// committed atomically.
namespace valmon::prefs {

class Preferences {
public:
    // The file's dictionary, or an empty one when there is no file yet. nullopt when the file is
    // there but cannot be read or holds no dictionary: such a file is never written over.
    static std::optional<Preferences> open(std::string path);

    const std::string& path() const { return path_; }
    // The file was there when opened, or has been committed since.
    bool exists() const { return exists_; }

    // A top-level value; null when absent.
    plist::Node get(std::string_view key) const;
    // A top-level dictionary; null when absent or of another type.
    plist::Node dictionary(std::string_view key) const;
    // Replaces (or adds) a top-level value; nothing reaches the file before commit.
    void set(std::string_view key, plist::Plist value);
    // Writes the dictionary over the file (temporary file, fsync, rename), creating the
    // directory when it is missing.
    bool commit();

private:
    Preferences(std::string path, plist::Plist root, bool exists)
        : path_{std::move(path)}, root_{std::move(root)}, exists_{exists} {}

    std::string path_;
    plist::Plist root_;
    bool exists_{false};
};

// Creates the directory that holds `file_path` (and its parents) when missing.
bool make_prefs_directory(const std::string& file_path);

}  // namespace valmon::prefs
