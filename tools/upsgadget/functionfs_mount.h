#pragma once

#include <optional>
#include <string>

#include "platform/hid/result.h"

namespace valmon::upsgadget {

// A FunctionFS instance mounted on a private directory of its own; unmounted and the
// directory removed at unmount() or destruction.
class FunctionFsMount {
public:
    // Mounts the instance `source` (functions/ffs.SOURCE in configfs) on a new directory under
    // $TMPDIR or /tmp.
    static hid::Result<FunctionFsMount> mount(const std::string& source);
    ~FunctionFsMount() { unmount(); }
    FunctionFsMount(FunctionFsMount&& other) noexcept : dir_{std::exchange(other.dir_, {})} {}
    FunctionFsMount& operator=(FunctionFsMount&&) = delete;
    FunctionFsMount(const FunctionFsMount&) = delete;
    FunctionFsMount& operator=(const FunctionFsMount&) = delete;

    const std::string& dir() const { return dir_; }
    // Every file in it must be closed first. The reason when it fails.
    std::optional<std::string> unmount();

private:
    explicit FunctionFsMount(std::string dir) : dir_{std::move(dir)} {}

    std::string dir_;
};

}  // namespace valmon::upsgadget
