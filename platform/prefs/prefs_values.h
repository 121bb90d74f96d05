#pragma once

#include <cstdint>
#include <optional>

#include "platform/plist/plist.h"

// The value types of preference files beyond what the plist layer reads: booleans, and numbers
// read as 32-bit signed integers.
namespace valmon::prefs {

bool is_boolean(plist::Node node);
// nullopt when the node is not a boolean.
std::optional<bool> boolean_value(plist::Node node);
// An integer or a real, as a 32-bit signed integer: reals are truncated and anything out of
// range saturates, so a huge number never reads back as a small one. nullopt for other types.
std::optional<std::int32_t> int32_value(plist::Node node);

// A threshold's "Enabled": a boolean gives its value, a number whether it is above 0, anything
// else false.
bool enabled_value(plist::Node node);

plist::Plist new_boolean(bool value);
// A deep copy of a node and all below it; empty for a null node.
plist::Plist copy_of(plist::Node node);

}  // namespace valmon::prefs
