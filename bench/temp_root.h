#pragma once

#include <string>
#include <string_view>

namespace valmon::bench {

// A new directory "/tmp/<prefix>-XXXXXX", removed with everything in it at the end, that the
// code measured sees as its VALMON_ROOT once `use()` is called. Throws when it cannot be made:
// a benchmark without its root would measure something else.
class TempRoot {
public:
    explicit TempRoot(std::string_view prefix);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    void use() const;

private:
    std::string path_;
};

}  // namespace valmon::bench
