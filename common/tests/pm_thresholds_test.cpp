/*
 * Checks each clamp on pairs of a stored value and the value used for it.
 */
#include "common/pm_thresholds.h"

#include <gtest/gtest.h>

namespace valmon {
namespace {

TEST(PmThresholds, LevelIsOneOrAMultipleOfFiveUpToNinety) {
    // Between multiples of five a level rounds up, as 2 to 5 and 42 to 45; zero and below give 1,
    // and anything above 90 gives 90.
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1},   {1, 1},   {2, 5},   {3, 5},  {5, 5},
                                         {6, 10}, {42, 45}, {45, 45}, {90, 90}, {93, 90}};
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(clamp_threshold_level(value), shown) << value;
    }
}

TEST(PmThresholds, MinutesAreOneToTen) {
    const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 1}, {9, 9}, {10, 10}, {12, 10}};
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(clamp_threshold_minutes(value), shown) << value;
    }
}

}  // namespace
}  // namespace valmon
