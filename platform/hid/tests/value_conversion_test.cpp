/*
 * Tests conversions between a HID element's logical values and physical ones, with a multiplier or
 * divisor applied on top. to_physical_value scales by ten to the unit exponent minus the unit's
 * own factor and by the ratio of physical to logical span, then adds the physical minimum and
 * clamps. to_logical_value goes the other way, and check_logical_value reports whether the
 * physical value fits the logical range. to_unitless_value applies only an exponent given without
 * a unit. The last test checks three helpers directly.
 */
#include "platform/hid/value_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace valmon::hid {
namespace {

constexpr std::uint32_t kSeconds = 0x1001;
constexpr std::uint32_t kHertz = 0xF001;
constexpr std::uint32_t kVolts = 0xF0D121;
constexpr std::uint32_t kWatts = 0xD121;
constexpr std::uint32_t kAmperes = 0x100001;

struct Ranges {
    std::int64_t logical_minimum, logical_maximum, physical_minimum, physical_maximum;
    std::uint32_t unit;
    std::int32_t unit_exponent;
};

// Builds a 16-bit feature element that carries only the ranges and unit under test.
Element element(const Ranges& r) {
    Element e;
    e.kind = ElementKind::feature;
    e.report_size = 16;
    e.report_count = 1;
    e.logical_minimum = r.logical_minimum;
    e.logical_maximum = r.logical_maximum;
    e.physical_minimum = r.physical_minimum;
    e.physical_maximum = r.physical_maximum;
    e.unit = r.unit;
    e.unit_exponent = r.unit_exponent;
    return e;
}

// Delays counted in minutes but described in seconds.
constexpr Ranges kMinutes = {0, 10, 0, 600, kSeconds, 0};
// A physical span narrower than the logical one: a whole-number resolution would be 0.
constexpr Ranges kTenthSteps = {0, 1000, 0, 100, 0, 0};
// Two logical steps per physical unit, starting at 10, so physical 30 is logical (30 - 10) × 2 =
// 40.
constexpr Ranges kHalfStepsFrom10 = {0, 200, 10, 110, 0, 0};

struct PhysicalCase {
    const char* name;
    Ranges ranges;
    std::int32_t logical;
    std::int32_t multiplier;
    std::int32_t physical;
};

TEST(hid_conversion, ToPhysicalValue) {
    // Centivolts: exponent 5 against the volts factor 7 gives 1350 × 10^-2 = 13.5 V, and times
    // 1000 that is 13500. For kMinutes the span ratio is 600 / 10 = 60, so 2 becomes 120 and 11
    // clamps to 600. kTenthSteps truncates its ratio to 0, so every value lands on the physical
    // minimum. 10^400 does not fit a double, yet a zero logical value must still give 0.
    const PhysicalCase cases[] = {
        {"volts without a physical range, in millivolts",
         {0, 255, 0, 0, kVolts, 7},
         230,
         1000,
         230000},
        {"centivolts", {0, 65535, 0, 0, kVolts, 5}, 1350, 1000, 13500},
        {"tenths of hertz", {0, 65535, 0, 0, kHertz, -1}, 500, 1000, 50000},
        {"watts", {0, 65535, 0, 0, kWatts, 7}, 1500, 1000, 1500000},
        {"amperes in hundredths count from -2", {0, 65535, 0, 0, kAmperes, -2}, 5, 1, 5},
        {"minutes to seconds", kMinutes, 2, 1, 120},
        {"above the logical range clamps to the physical one", kMinutes, 11, 1, 600},
        {"physical minimum is added", {0, 100, 50, 250, 0, 0}, 10, 1, 70},
        {"physical range alone clamps", {0, 0, 0, 100, 0, 0}, 150, 1, 100},
        {"equal limits: no resolution, no clamp", {5, 5, 7, 7, 0, 0}, 300, 1, 300},
        {"whole-number resolution 0 gives the physical minimum", kTenthSteps, 500, 1, 0},
        {"negative values", {-100, 100, 0, 0, 0, 0}, -40, 1000, -40000},
        {"result saturates", {0, 0, 0, 0, 0, 30}, 1, 1, std::numeric_limits<std::int32_t>::max()},
        {"infinite scale times 0 is 0", {0, 0, 0, 0, 0, 400}, 0, 1, 0},
    };
    for (const PhysicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_physical_value(c.logical, element(c.ranges), c.multiplier), c.physical);
    }
}

struct LogicalCase {
    const char* name;
    Ranges ranges;
    std::int32_t physical;
    std::int32_t divisor;
    std::int32_t logical;
    bool fits;
};

TEST(hid_conversion, ToLogicalValueAndCheck) {
    // The physical value is divided by the divisor (0 acts as 1), then by the unit scale, then by
    // the span ratio, rounding up and clamping to the logical range: 90 s is 1.5 minutes, which
    // becomes 2. When the whole-number ratio is 0, the logical-per-physical ratio is used instead:
    // 10 for kTenthSteps, so 50 gives 500. The fit check is false whenever the result lies outside
    // the logical range, even when an empty range leaves it unclamped.
    const LogicalCase cases[] = {
        {"90 seconds round up to 2 minutes", kMinutes, 90, 1, 2, true},
        {"120 seconds are 2 minutes", kMinutes, 120, 1, 2, true},
        {"600 seconds are the maximum", kMinutes, 600, 1, 10, true},
        {"1800 seconds do not fit 10 minutes", kMinutes, 1800, 1, 10, false},
        {"no ranges: divided, not clamped", {0, 0, 0, 0, 0, 0}, 1800, 1, 1800, false},
        {"no ranges: the divisor applies", {0, 0, 0, 0, 0, 0}, 1800, 60, 30, false},
        {"no physical range: clamped to the logical one",
         {0, 255, 0, 0, kVolts, 7},
         300,
         1,
         255,
         false},
        {"negative minimum", {-1, 32767, 0, 0, kSeconds, 0}, -5, 1, -1, false},
        {"divisor 0 does not trap", {0, 32767, 0, 0, 0, 0}, 20, 0, 20, true},
        {"fractional resolution", kTenthSteps, 50, 1, 500, true},
        {"fractional resolution at the top", kTenthSteps, 100, 1, 1000, true},
        {"fractional resolution beyond", kTenthSteps, 101, 1, 1000, false},
        {"fractional resolution rounds up", {0, 250, 0, 100, 0, 0}, 1, 1, 3, true},
        {"fractional resolution, physical minimum", kHalfStepsFrom10, 30, 1, 40, true},
        {"scale divides before the resolution", {0, 100, 0, 1000, kVolts, 8}, 200, 1, 2, true},
        {"saturates instead of overflowing",
         {0, 0, 0, 0, 0, 0},
         std::numeric_limits<std::int32_t>::min(),
         -1,
         std::numeric_limits<std::int32_t>::max(),
         false},
    };
    for (const LogicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Dividing INT32_MIN by -1 would overflow int32, so the expected result saturates at the
        // maximum instead.
        EXPECT_EQ(to_logical_value(c.physical, element(c.ranges), c.divisor), c.logical);
        EXPECT_EQ(check_logical_value(c.physical, element(c.ranges), c.divisor), c.fits);
    }
}

// A percentage has no HID unit: only an exponent declared without a unit says the device counts
// in tenths (or tens); one that came with a unit was left over from an earlier item.
TEST(hid_conversion, UnitlessValueTakesOnlyItsOwnExponent) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // An exponent with no unit scales by ten to its power: 104 tenths times 1000 is 10400, and 9
    // ten-thousandths times 1000 is 0.9, truncated to 0. When a unit is set, the exponent is
    // ignored, and the physical ranges are never applied.
    const PhysicalCase cases[] = {
        {"exponent 0: raw", {0, 100, 0, 0, 0, 0}, 37, 1000, 37000},
        {"tenths of a percent", {0, 1000, 0, 0, 0, -1}, 104, 1000, 10400},
        {"hundredths, truncated toward zero", {-10000, 10000, 0, 0, 0, -2}, -1049, 1000, -10490},
        {"tenths below one thousandth are 0", {0, 1000, 0, 0, 0, -4}, 9, 1000, 0},
        {"tens of percent", {0, 10, 0, 0, 0, 1}, 4, 1000, 40000},
        {"volts' exponent left over", {0, 100, 0, 0, kVolts, 1}, 37, 1000, 37000},
        {"volts' usual exponent left over", {0, 100, 0, 0, kVolts, 7}, 37, 1000, 37000},
        {"seconds' exponent left over", {0, 100, 0, 0, kSeconds, -1}, 37, 1000, 37000},
        {"ranges are not applied", {0, 100, 0, 1000, 0, 0}, 37, 1000, 37000},
        {"large raw value saturates", {0, 0, 0, 0, 0, 0}, kMax, 1000, kMax},
        {"large exponent saturates", {0, 0, 0, 0, 0, 100}, 1, 1000, kMax},
        {"large negative exponent is 0", {0, 0, 0, 0, 0, -100}, kMax, 1000, 0},
        {"large exponent keeps 0", {0, 0, 0, 0, 0, 100}, 0, 1000, 0},
    };
    for (const PhysicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_unitless_value(c.logical, element(c.ranges), c.multiplier), c.physical);
    }
}

TEST(hid_conversion, HelpersStateTheRules) {
    EXPECT_EQ(factor(kWatts), 7);
    EXPECT_EQ(factor(kVolts), 7);
    EXPECT_EQ(factor(kAmperes), -2);
    EXPECT_EQ(factor(kSeconds), 0);

    // scale is the physical span divided by the logical span, truncated, and 1 when either span is
    // 0: 10 / 3 gives 3.
    EXPECT_EQ(scale(0, 10, 0, 600), 60.0);
    EXPECT_EQ(scale(0, 3, 0, 10), 3.0);  // truncated
    EXPECT_EQ(scale(0, 1000, 0, 100), 0.0);
    EXPECT_EQ(scale(0, 0, 0, 600), 1.0);
    EXPECT_EQ(scale(0, 10, 5, 5), 1.0);

    // regular clamps into the bounds, except that equal bounds leave the value unchanged.
    EXPECT_EQ(regular(150, 0, 100), 100);
    EXPECT_EQ(regular(-3, 0, 100), 0);
    EXPECT_EQ(regular(42, 0, 100), 42);
    EXPECT_EQ(regular(150, 7, 7), 150);
}

}  // namespace
}  // namespace valmon::hid
