#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/result.h"
#include "tools/upsgadget/gadget_plan.h"

namespace valmon::upsgadget {

// What a plan made under the configfs root; removed again, last made first, at remove() or
// destruction.
class ConfigfsGadget {
public:
    // Carries out the plan; when a step fails, removes what it made and says why.
    static hid::Result<ConfigfsGadget> build(std::string root,
                                             const std::vector<ConfigfsStep>& plan);
    ~ConfigfsGadget() { remove(); }
    ConfigfsGadget(ConfigfsGadget&& other) noexcept;
    ConfigfsGadget& operator=(ConfigfsGadget&&) = delete;
    ConfigfsGadget(const ConfigfsGadget&) = delete;
    ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

    // Removes everything it made; what could not be removed.
    std::vector<std::string> remove();

private:
    explicit ConfigfsGadget(std::string root) : root_{std::move(root)} {}

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    std::string root_;
    std::vector<ConfigfsStep> made_;
};

// Writes `text` to a configfs attribute in one write; the reason when it fails.
std::optional<std::string> write_attribute(const std::string& path, const std::string& text);

}  // namespace valmon::upsgadget
