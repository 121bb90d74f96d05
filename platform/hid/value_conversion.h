#pragma once

#include <cstdint>

#include "platform/hid/element.h"

namespace valmon::hid {

// Conversions between an element's logical values (what its report carries) and physical ones
// (volts, seconds, percent), by its ranges, unit and unit exponent. Limits are taken as 32-bit
// numbers. Results that do not fit 32 bits saturate.

// Correction of the unit exponent for units whose SI base makes the device's exponent count
// from another power of ten: power 7, voltage 7, current -2, any other unit 0.
std::int32_t factor(std::uint32_t unit);

// Physical units per logical step: the whole-number quotient of the physical span by the
// logical span, truncated toward zero; 1 when either span is empty.
double scale(std::int32_t logical_minimum, std::int32_t logical_maximum,
             std::int32_t physical_minimum, std::int32_t physical_maximum);

// `value` clamped to [low, high], unless low equals high.
std::int64_t regular(std::int64_t value, std::int64_t low, std::int64_t high);

// The physical value of logical `value`, times `multiplier`.
std::int32_t to_physical_value(std::int32_t value, const Element& element, std::int32_t multiplier);

// The logical value for physical `value`, rounded up to the next logical step and clamped to the
// logical range. `divisor` applies only to elements without both ranges.
std::int32_t to_logical_value(std::int32_t value, const Element& element, std::int32_t divisor);

// Whether physical `value` fits the element's logical range without clamping.
bool check_logical_value(std::int32_t value, const Element& element, std::int32_t divisor);

// A value in a measure with no HID unit (a percentage), times `multiplier`: the logical value
// as it stands, scaled by the unit exponent only when the element declares no unit. A device
// that counts in tenths says so with exponent -1; an exponent that came with a unit is that
// unit's, a global left over from an earlier item, and is ignored. Exact in whole numbers,
// truncated toward zero; results that do not fit 32 bits saturate.
std::int32_t to_unitless_value(std::int32_t value, const Element& element, std::int32_t multiplier);

}  // namespace valmon::hid
