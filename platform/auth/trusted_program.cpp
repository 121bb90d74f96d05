#include "platform/auth/trusted_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string_view>

#include "platform/auth/authorization.h"

namespace valmon::auth {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

bool root_only(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Root's, and others cannot swap its entries: not writable by them, or sticky so that they
// cannot rename or remove root's entries.
bool safe_directory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (root_only(st) || (st.st_mode & S_ISVTX) != 0);
}

void push_components(std::deque<std::string>& pending, std::string_view path) {
    std::deque<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string parent_of(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string{"/"} : dir.substr(0, slash);
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::optional<std::string> link_text(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(size));
    return target;
}

}  // namespace

std::optional<std::string> trusted_program(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat("/", &st) != 0 || !safe_directory(st)) {
        return std::nullopt;
    }
    // Walked one name at a time: `current` is a checked directory without links in its path.
    std::string current = "/";
    std::deque<std::string> pending;
    push_components(pending, path);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            current = parent_of(current);
            continue;
        }
        const std::string next = joined(current, name);
        if (::lstat(next.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // Only root's own links are followed: in a sticky directory anyone may plant one.
            const std::optional<std::string> target = link_text(next);
            if (st.st_uid != 0 || ++links > kMaxLinks || !target) {
                return std::nullopt;
            }
            if (target->front() == '/') {
                current.assign(1, '/');
            }
            push_components(pending, *target);
            continue;
        }
        if (pending.empty()) {
            return S_ISREG(st.st_mode) && root_only(st) ? std::optional<std::string>{next}
                                                        : std::nullopt;
        }
        if (!safe_directory(st)) {
            return std::nullopt;
        }
        current = next;
    }
    return std::nullopt;  // the path names a directory
}

bool may_start(const std::string& path) {
    return !running_as_root() || trusted_program(path).has_value();
}

}  // namespace valmon::auth
