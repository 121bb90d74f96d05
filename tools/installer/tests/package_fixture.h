#pragma once

#include <archive_entry.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Packages made as build-package makes them, and what an installation leaves below a root.
namespace valmon::installer::package_fixture {

struct entry {
    std::string name;
    mode_t type{AE_IFREG};
    mode_t mode{0644};
    std::string data;  // a file's content, a link's target
};

// Writes `entries` as build-package does: gzip-compressed tar, owned by root.
void write_package(const std::string& path, const std::vector<entry>& entries);

// A script of the package, "#!/bin/sh" and `body`.
entry script(std::string name, std::string body);

// Everything below `root`: "dir", "file MODE CONTENT" or "link TARGET" by path.
std::map<std::string, std::string> snapshot(const std::string& root);

// The installer's state directory, empty between installations.
extern const std::map<std::string, std::string> kIdleState;

// Nothing but the installer's idle state directory, when it got that far.
bool untouched(const std::string& root);

}  // namespace valmon::installer::package_fixture
