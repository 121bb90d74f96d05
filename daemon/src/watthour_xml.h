#pragma once

#include <optional>
#include <string_view>

#include "daemon/src/watthour_document.h"

// History files in the form the daemon writes them: the usual prolog, one dictionary of plain
// strings and arrays of non-negative integers, nothing escaped. Read and written here directly
// (watt_history::to_xml), in a fraction of the time and memory of a property-list tree.
namespace valmond {

// The history in `xml` when the text is in that form; nullopt for anything else (comments,
// entities, other value types, negative or oversized numbers, damaged arrays, repeated keys),
// which the general parser then reads. What it returns is what the general parser would give.
std::optional<watt_history> read_watt_history_xml(int year, std::string_view xml);

}  // namespace valmond
