#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Telling one UPS unit from another: by the maker's ids, which the bus always gives, and by the
// names the UPS reports of itself (product, firmware, serial), any of which a failed string read
// leaves empty, as it often does while a UPS re-enumerates.
namespace valmond {

// In place of a name the UPS has no string for, as opposed to one it could not read. No name
// holds this byte: control bytes are read as spaces.
inline constexpr std::string_view kNameNotOffered = "\x7f";

// One line each, the maker's ids first, then the names in the order given.
std::string make_ups_identity(std::string_view ids, std::initializer_list<std::string_view> names);

// Whether the two can name the same unit: the maker's ids are equal, and no name that both
// report differs. A name that one of them could not read tells nothing.
bool same_ups_unit(std::string_view a, std::string_view b);

}  // namespace valmond
