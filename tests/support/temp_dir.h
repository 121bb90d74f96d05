#pragma once

#include <string>
#include <string_view>

namespace valmon::test_support {

// A new directory "/tmp/<prefix>-XXXXXX", removed with everything in it at the end. Throws when
// it cannot be made, so that a fixture holding one fails its test instead of running without.
class TempDir {
public:
    explicit TempDir(std::string_view prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // A path under the directory, spelled as if it were the root: file("/etc/x").
    std::string file(std::string_view absolute) const { return path_ + std::string{absolute}; }

private:
    std::string path_;
};

}  // namespace valmon::test_support
