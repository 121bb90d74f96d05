#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/hid/descriptor_item.h"

namespace valmon::hid {

struct Usage {
    std::uint16_t page{0};
    std::uint16_t id{0};
    friend bool operator==(const Usage&, const Usage&) = default;
};

// The usages that the local items give the next main item: single usages and ranges, in order.
// Each method that can refuse returns the reason, or nothing when it accepted the item.
class UsageList {
public:
    using Refusal = std::optional<std::string_view>;

    // `page` is the usage page in effect; four-byte data carries its own page instead.
    void add_usage(const DescriptorItem& item, std::uint16_t page);
    Refusal set_minimum(const DescriptorItem& item, std::uint16_t page);
    Refusal set_maximum(const DescriptorItem& item, std::uint16_t page);
    Refusal delimiter(const DescriptorItem& item);

    // Called at the main item: the short usages declared since the last use of `page` take it,
    // since a usage page may follow the usages it belongs to. A range bound without its partner
    // is dropped.
    Refusal finish(std::uint16_t page);

    std::uint64_t count() const;
    // The first `n` usages in order (fewer when the list is shorter).
    std::vector<Usage> first(std::size_t n) const;
    void clear();

private:
    struct Range {
        std::uint16_t page;
        std::uint16_t first;
        std::uint16_t last;
        bool own_page;  // from four-byte data, so never replaced by a later page
    };
    struct Bound {
        Usage usage;
        bool own_page;
    };

    bool ignored_in_delimiter() const { return in_delimiter_ && delimiter_taken_; }
    Refusal complete_range();

    std::vector<Range> ranges_;
    std::optional<Bound> minimum_;
    std::optional<Bound> maximum_;
    // Within a delimiter set the usages are alternatives for one control; the first one counts.
    bool in_delimiter_{false};
    bool delimiter_taken_{false};
};

}  // namespace valmon::hid
