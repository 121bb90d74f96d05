/*
 * Collects the usages that HID local items declare before a main item. Single usages and completed
 * minimum/maximum pairs are stored as ranges in ranges_, while a lone bound waits in minimum_ or
 * maximum_ until its partner arrives. Delimiter items open and close a set in which only the first
 * usage or range is kept. finish then gives the short usages the final usage page, and clear
 * resets everything for the next main item.
 */
#include "platform/hid/usage_list.h"

namespace valmon::hid {

namespace {

struct Resolved {
    Usage usage;
    bool own_page;
};

// Four-byte data carries the page in its high half, so data 0x00840024 gives page 0x84 and id 0x24
// with own_page set. Shorter data uses the page passed in, and only its low 16 bits are the id.
Resolved resolve(const DescriptorItem& item, std::uint16_t page) {
    if (item.data_size == 4) {
        return {{static_cast<std::uint16_t>(item.data >> 16),
                 static_cast<std::uint16_t>(item.data & 0xFFFF)},
                true};
    }
    return {{page, static_cast<std::uint16_t>(item.data & 0xFFFF)}, false};
}

}  // namespace

void UsageList::add_usage(const DescriptorItem& item, std::uint16_t page) {
    if (ignored_in_delimiter()) {
        return;
    }
    const Resolved r = resolve(item, page);
    // A single usage is stored as a one-id range, with first equal to last.
    ranges_.push_back({r.usage.page, r.usage.id, r.usage.id, r.own_page});
    // Inside a delimiter set this marks the set as taken, so later alternatives are ignored.
    // Outside a set it stays false.
    delimiter_taken_ = in_delimiter_;
}

UsageList::Refusal UsageList::set_minimum(const DescriptorItem& item, std::uint16_t page) {
    if (ignored_in_delimiter()) {
        return std::nullopt;
    }
    const Resolved r = resolve(item, page);
    minimum_ = Bound{r.usage, r.own_page};
    return complete_range();
}

UsageList::Refusal UsageList::set_maximum(const DescriptorItem& item, std::uint16_t page) {
    if (ignored_in_delimiter()) {
        return std::nullopt;
    }
    const Resolved r = resolve(item, page);
    maximum_ = Bound{r.usage, r.own_page};
    return complete_range();
}

// Both bounds are taken out before they are checked, so a refused pair cannot linger into the next
// range. Minimum 0x01 and maximum 0x05 give the range 1..5, which holds five usages.
UsageList::Refusal UsageList::complete_range() {
    if (!minimum_ || !maximum_) {
        return std::nullopt;
    }
    const Bound low = *minimum_;
    const Bound high = *maximum_;
    minimum_.reset();
    maximum_.reset();
    // Pages are only compared when both bounds carry their own page, because a short bound's page
    // may still change in finish.
    if (low.own_page && high.own_page && low.usage.page != high.usage.page) {
        return "usage range spans usage pages";
    }
    if (low.usage.id > high.usage.id) {
        return "usage minimum above usage maximum";
    }
    // A short bound takes the page of the four-byte one, if there is one.
    const std::uint16_t page = low.own_page || !high.own_page ? low.usage.page : high.usage.page;
    // The range counts as having its own page when either bound had one, so finish leaves it
    // alone.
    ranges_.push_back({page, low.usage.id, high.usage.id, low.own_page || high.own_page});
    delimiter_taken_ = in_delimiter_;
    return std::nullopt;
}

// Data 1 opens a set and data 0 closes it; any other value is refused. Opening a set clears
// delimiter_taken_, so its first usage is kept.
UsageList::Refusal UsageList::delimiter(const DescriptorItem& item) {
    switch (item.data) {
        case 1:
            if (in_delimiter_) {
                return "nested delimiter";
            }
            in_delimiter_ = true;
            delimiter_taken_ = false;
            return std::nullopt;
        case 0:
            if (!in_delimiter_) {
                return "delimiter close without open";
            }
            in_delimiter_ = false;
            return std::nullopt;
        default:
            return "bad delimiter";
    }
}

UsageList::Refusal UsageList::finish(std::uint16_t page) {
    if (in_delimiter_) {
        return "delimiter set not closed";
    }
    minimum_.reset();
    maximum_.reset();
    // The walk goes from the newest range back and stops at the first short range already on
    // `page`. For example, with A declared under 0x84, B under 0x85 and C under 0x84, finish(0x84)
    // stops at C, so B keeps 0x85.
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        if (it->own_page) {
            continue;
        }
        if (it->page == page) {
            break;
        }
        it->page = page;
    }
    return std::nullopt;
}

std::uint64_t UsageList::count() const {
    std::uint64_t n = 0;
    for (const Range& r : ranges_) {
        // The sum is taken in 64 bits with the +1, so the range 0..0xFFFF counts 65536 instead of
        // wrapping around.
        n += std::uint64_t{r.last} - r.first + 1;
    }
    return n;
}

std::vector<Usage> UsageList::first(std::size_t n) const {
    std::vector<Usage> out;
    for (const Range& r : ranges_) {
        // The id is 32 bits wide so that the loop can step past a last id of 0xFFFF and end.
        for (std::uint32_t id = r.first; id <= r.last && out.size() < n; ++id) {
            out.push_back({r.page, static_cast<std::uint16_t>(id)});
        }
        if (out.size() >= n) {
            break;
        }
    }
    return out;
}

void UsageList::clear() {
    ranges_.clear();
    minimum_.reset();
    maximum_.reset();
    in_delimiter_ = false;
    delimiter_taken_ = false;
}

}  // namespace valmon::hid
