/*
 * Converts between the logical values in reports and physical quantities. Going to physical, the
 * value is (logical - logical_min) * scale + physical_min, clamped to the physical range, then
 * multiplied by 10^(unit_exponent - factor(unit)) and by the multiplier. ranged_logical reverses
 * this with whole-number resolution and, when asked, rounds up. Elements that lack either range
 * use the plain multiplier or divisor instead. Every result saturates to 32 bits.
 */
#include "platform/hid/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace valmon::hid {

namespace {

constexpr std::uint32_t kUnitPower = 0xD121;      // g·cm²·s⁻³
constexpr std::uint32_t kUnitVoltage = 0xF0D121;  // g·cm²·s⁻³·A⁻¹
constexpr std::uint32_t kUnitCurrent = 0x100001;  // A

struct Limits {
    std::int32_t logical_minimum;
    std::int32_t logical_maximum;
    std::int32_t physical_minimum;
    std::int32_t physical_maximum;

    bool has_both_ranges() const {
        // A range whose limits are equal counts as absent. This also keeps logical_span nonzero
        // wherever a span is divided.
        return logical_maximum != logical_minimum && physical_maximum != physical_minimum;
    }
    // The spans are 64-bit so that a full int32 range, 2^31-1 - (-2^31), does not overflow.
    std::int64_t logical_span() const { return std::int64_t{logical_maximum} - logical_minimum; }
    std::int64_t physical_span() const { return std::int64_t{physical_maximum} - physical_minimum; }
};

Limits limits_of(const Element& e) {
    return {static_cast<std::int32_t>(e.logical_minimum),
            static_cast<std::int32_t>(e.logical_maximum),
            static_cast<std::int32_t>(e.physical_minimum),
            static_cast<std::int32_t>(e.physical_maximum)};
}

// Powers of ten between logical and physical values after the unit's correction.
double unit_scale(const Element& e) {
    // Current has a factor of -2, so with exponent 0 the scale is 10^2 = 100. A unitless element
    // with exponent -2 gets 0.01.
    return std::pow(10.0, static_cast<double>(std::int64_t{e.unit_exponent} - factor(e.unit)));
}

template <class T>
T clamp_unless_equal(T value, T low, T high) {
    // Equal limits, such as an undeclared 0..0 range, leave the value unclamped.
    if (low == high) {
        return value;
    }
    if (value < low) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t saturate(double v) {
    // NaN saturates to 0. The limits are compared as doubles before the cast, so the cast never
    // overflows.
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);  // truncates toward zero
}

double divide(std::int32_t value, std::int32_t divisor) {
    // A divisor of 0 would be a caller's slip; it divides by nothing rather than trap.
    return static_cast<double>(std::int64_t{value} / (divisor == 0 ? 1 : divisor));
}

// The logical value for a physical one on an element with both ranges, before clamping.
// A physical span narrower than the logical one makes the whole-number resolution 0; the exact
// one is used then, since dividing by 0 has no answer.
double ranged_logical(std::int32_t value, double unit_scale, const Limits& l, bool round_up) {
    const double physical = value / unit_scale;
    const std::int64_t whole = l.physical_span() / l.logical_span();
    if (whole != 0) {
        const auto r = static_cast<double>(whole);
        // With logical 0..100 and physical 0..1000, whole is 10. A physical value of 55 gives x =
        // 5.5; rounding up adds 1 because 55 mod 10 is 5, so the result is 6. Without rounding up
        // it is 5.
        double x = physical / r;
        // The rounding test looks at trunc(physical), so a fraction below one whole unit does not
        // round up: 50.5 gives 5.
        if (round_up && std::fmod(std::trunc(physical), r) != 0) {
            x += 1;
        }
        // physical_minimum / whole is integer division, truncated toward zero.
        return l.logical_minimum - static_cast<double>(l.physical_minimum / whole) + std::trunc(x);
    }
    const double r = static_cast<double>(l.physical_span()) / static_cast<double>(l.logical_span());
    double x = physical / r;
    if (round_up && x != std::trunc(x)) {
        x += 1;
    }
    return l.logical_minimum - std::trunc(l.physical_minimum / r) + std::trunc(x);
}

}  // namespace

std::int32_t factor(std::uint32_t unit) {
    switch (unit) {
        case kUnitPower:
        case kUnitVoltage:
            return 7;
        case kUnitCurrent:
            return -2;
        default:
            return 0;
    }
}

double scale(std::int32_t logical_minimum, std::int32_t logical_maximum,
             std::int32_t physical_minimum, std::int32_t physical_maximum) {
    const Limits l{logical_minimum, logical_maximum, physical_minimum, physical_maximum};
    if (!l.has_both_ranges()) {
        return 1;
    }
    // The spans are divided as integers, so physical 0..1050 over logical 0..100 gives 10, not
    // 10.5.
    return static_cast<double>(l.physical_span() / l.logical_span());
}

std::int64_t regular(std::int64_t value, std::int64_t low, std::int64_t high) {
    return clamp_unless_equal(value, low, high);
}

std::int32_t to_physical_value(std::int32_t value, const Element& element,
                               std::int32_t multiplier) {
    const Limits l = limits_of(element);
    double v = value;
    if (l.has_both_ranges()) {
        const double r =
            scale(l.logical_minimum, l.logical_maximum, l.physical_minimum, l.physical_maximum);
        // The formula applies only with both ranges; otherwise the value passes through unchanged
        // before the unit scaling.
        v = (v - l.logical_minimum) * r + l.physical_minimum;
    }
    v = clamp_unless_equal<double>(v, l.physical_minimum, l.physical_maximum);
    // The product is formed in double, so a large multiplier cannot overflow int32 before
    // saturation.
    return saturate(multiplier * (unit_scale(element) * v));
}

std::int32_t to_logical_value(std::int32_t value, const Element& element, std::int32_t divisor) {
    const Limits l = limits_of(element);
    const double logical = l.has_both_ranges() ? ranged_logical(value, unit_scale(element), l, true)
                                               : divide(value, divisor);
    return saturate(clamp_unless_equal<double>(logical, l.logical_minimum, l.logical_maximum));
}

bool check_logical_value(std::int32_t value, const Element& element, std::int32_t divisor) {
    const Limits l = limits_of(element);
    // No rounding here, and the comparison uses the unclamped value, so anything outside the
    // logical range gives false.
    const double logical = l.has_both_ranges()
                               ? ranged_logical(value, unit_scale(element), l, false)
                               : divide(value, divisor);
    return l.logical_minimum <= logical && logical <= l.logical_maximum;
}

std::int32_t to_unitless_value(std::int32_t value, const Element& element,
                               std::int32_t multiplier) {
    std::int64_t v = std::int64_t{value} * multiplier;  // at most 2^62: no overflow
    if (element.unit != 0) {
        return saturate(v);
    }
    // Each loop ends within twenty steps whatever the exponent: dividing reaches 0, multiplying
    // passes 32 bits.
    for (std::int32_t e = element.unit_exponent; e < 0 && v != 0; ++e) {
        v /= 10;
    }
    for (std::int32_t e = element.unit_exponent; e > 0 && v != 0; --e) {
        // Multiplying stops once the value leaves the 32-bit range; saturate then clamps it.
        if (v > std::numeric_limits<std::int32_t>::max() ||
            v < std::numeric_limits<std::int32_t>::min()) {
            break;
        }
        v *= 10;
    }
    return saturate(v);
}

}  // namespace valmon::hid
