/*
 * Reads plist booleans and numbers through the raw plist node type, converting numbers to 32-bit
 * signed integers clamped at the type's limits. enabled_value builds on both readers, trying a
 * boolean first and then falling back to a positive number.
 */
#include "platform/prefs/prefs_values.h"

#include <cmath>
#include <limits>

namespace valmon::prefs {
namespace {

using limits = std::numeric_limits<std::int32_t>;

bool has_type(plist::Node node, plist_type type) {
    return node && plist_get_node_type(node.raw()) == type;
}

// For example 2^40 clamps to 2147483647 and -2^40 to -2147483648 instead of wrapping.
std::int32_t saturate(std::int64_t value) {
    if (value > limits::max()) {
        return limits::max();
    }
    if (value < limits::min()) {
        return limits::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t saturate(double value) {
    // NaN compares false with both bounds, so it would reach the cast, where converting it to an
    // integer is undefined; it reads as 0 instead.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(limits::max())) {
        return limits::max();
    }
    if (value <= static_cast<double>(limits::min())) {
        return limits::min();
    }
    // The cast truncates toward zero: 7.9 reads as 7 and -7.9 as -7.
    return static_cast<std::int32_t>(value);
}

}  // namespace

bool is_boolean(plist::Node node) {
    return has_type(node, PLIST_BOOLEAN);
}

std::optional<bool> boolean_value(plist::Node node) {
    if (!is_boolean(node)) {
        return std::nullopt;
    }
    std::uint8_t value = 0;
    plist_get_bool_val(node.raw(), &value);
    return value != 0;
}

std::optional<std::int32_t> int32_value(plist::Node node) {
    if (const auto integer = node.integer()) {
        return saturate(*integer);
    }
    if (has_type(node, PLIST_REAL)) {
        double value = 0;
        plist_get_real_val(node.raw(), &value);
        return saturate(value);
    }
    return std::nullopt;
}

plist::Plist new_boolean(bool value) {
    return plist::Plist{plist_new_bool(value ? 1 : 0)};
}

plist::Plist copy_of(plist::Node node) {
    return node ? plist::Plist{plist_copy(node.raw())} : plist::Plist{};
}

bool enabled_value(plist::Node node) {
    if (const auto on = boolean_value(node)) {
        return *on;
    }
    const auto number = int32_value(node);
    return number && *number > 0;
}

}  // namespace valmon::prefs
