/*
 * Loads one preference file into an in-memory plist dictionary, serves top-level lookups and
 * replacements on it, and writes it back through commit. open decides from the load status whether
 * the file may be edited: a missing file starts an empty dictionary, while an unreadable,
 * malformed or non-dictionary file yields no object at all, so it can never be saved over.
 */
#include "platform/prefs/preferences.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>

#include "platform/plist/plist_file.h"

namespace valmon::prefs {
namespace {

// Far beyond any real preference file.
constexpr std::size_t kMaxPrefsSize = std::size_t{1} << 20;
constexpr mode_t kPrefsMode = 0644;

}  // namespace

std::optional<Preferences> Preferences::open(std::string path) {
    plist::Plist root;
    switch (plist::load_file(path, root, kMaxPrefsSize)) {
        case plist::load_status::ok:
            if (!root.node().is_dict()) {
                return std::nullopt;
            }
            return Preferences{std::move(path), std::move(root), true};
        case plist::load_status::missing:
            // A missing file is not an error: editing starts from an empty dictionary, and
            // exists() stays false until a commit succeeds.
            return Preferences{std::move(path), plist::Plist::new_dict(), false};
        case plist::load_status::unreadable:
        case plist::load_status::malformed:
            break;
    }
    return std::nullopt;
}

plist::Node Preferences::get(std::string_view key) const {
    return root_.node().get(std::string{key});
}

plist::Node Preferences::dictionary(std::string_view key) const {
    const plist::Node node = get(key);
    return node.is_dict() ? node : plist::Node{};
}

void Preferences::set(std::string_view key, plist::Plist value) {
    root_.node().set(std::string{key}, std::move(value));
}

bool Preferences::commit() {
    // The directory is made before the save, and exists_ turns true only when both steps succeed.
    if (!make_prefs_directory(path_) || !plist::save_file(path_, root_.node(), kPrefsMode)) {
        return false;
    }
    exists_ = true;
    return true;
}

bool make_prefs_directory(const std::string& file_path) {
    const std::filesystem::path dir = std::filesystem::path{file_path}.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The result of create_directories is not used: success is judged by whether the directory is
    // there afterwards, which also covers one that already existed.
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace valmon::prefs
