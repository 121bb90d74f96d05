#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "daemon/src/dev/hid_ups_context.h"
#include "platform/hid/backend.h"
#include "platform/hid/element.h"
#include "platform/hid/sleeper.h"

// What a connection's set-up reads from the UPS. The loop plans the reads from the binding; the
// device's worker makes them, as slowly as the UPS answers; the loop installs what came back in
// one step, so that a UPS half set up is never seen and never holds the loop.
namespace valmond {

struct set_up_plan {
    std::vector<valmon::hid::Element> elements;  // the device's, copied for the worker
    // Reports holding a string index, read first, each once.
    std::vector<std::uint8_t> index_reports;
    // The rows whose string is read, with the element that holds its index.
    std::vector<std::pair<int, std::size_t>> string_rows;
    // Every feature report that holds a value, each once, in the order of the rows.
    std::vector<std::uint8_t> value_reports;
    std::size_t report_length{0};  // the buffer for one report
    valmon::hid::Sleeper* sleeper{nullptr};
};

using string_descriptor = std::array<std::uint8_t, valmon::hid::kStringDescriptorLength>;

struct set_up_readings {
    std::map<std::uint8_t, std::vector<std::uint8_t>> reports;  // feature reports as read
    std::map<int, string_descriptor> strings;                   // by row; absent when unread
    bool ok{false};                                             // every report was read
    valmon::hid::IoError error{valmon::hid::IoError::failed};
};

// On the loop, once the table is bound to the device's elements.
set_up_plan plan_set_up(const hid_ups_context& ctx);

// On the worker: the reads of the plan, each after the usual pause and with its retries. A
// request that got no answer in the bus's time ends the gathering.
void gather_set_up(const set_up_plan& plan, valmon::hid::DeviceTransport& transport,
                   set_up_readings& readings);

}  // namespace valmond
