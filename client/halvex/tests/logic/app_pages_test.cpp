// Which page and tab a launch restores, and the help anchors.
#include "client/halvex/core/app_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace valmon::halvex {
namespace {

// Each case gives the stored page and tab, whether energy data exists and whether alone mode is
// on, then the page and tab plan_restore should return.
TEST(PlanRestore, PageAndTabFromTheStoredValues) {
    struct Case {
        std::optional<int> page;
        std::optional<int> tab;
        bool energy_data;
        bool alone;
        app_page expected_page;
        std::optional<config_tab> expected_tab;
    };
    using enum app_page;
    // As the cases show, page indexes 0 to 2 give summary, energy and configuration, and tab
    // indexes 0 to 2 give ups, shutdown and daemon. A missing page still lets a stored tab return,
    // and out-of-range values fall back to summary and ups.
    const std::vector<Case> cases{
        // The chart never saved its state: nothing of the last run comes back.
        {2, 2, false, false, summary, std::nullopt},
        {std::nullopt, std::nullopt, false, false, summary, std::nullopt},
        {std::nullopt, std::nullopt, true, false, summary, std::nullopt},
        {0, 0, true, false, summary, config_tab::ups},
        {1, 1, true, false, energy, config_tab::shutdown},
        {2, 2, true, false, configuration, config_tab::daemon},
        {2, std::nullopt, true, false, configuration, std::nullopt},
        {std::nullopt, 2, true, false, summary, config_tab::daemon},
        // Out of range.
        {3, 3, true, false, summary, config_tab::ups},
        {-1, -1, true, false, summary, config_tab::ups},
        // Alone mode has neither the energy page nor the shutdown tab.
        {1, 1, true, true, summary, config_tab::ups},
        {2, 2, true, true, configuration, config_tab::daemon},
    };
    for (const auto& c : cases) {
        const restore_plan plan = plan_restore(c.page, c.tab, c.energy_data, c.alone);
        // A missing value prints as -9, and the two flags follow as run-together 0/1 digits.
        EXPECT_EQ(plan.page, c.expected_page)
            << c.page.value_or(-9) << " " << c.tab.value_or(-9) << c.energy_data << c.alone;
        EXPECT_EQ(plan.tab, c.expected_tab)
            << c.page.value_or(-9) << " " << c.tab.value_or(-9) << c.energy_data << c.alone;
    }
}

TEST(HelpAnchor, EachButtonItsAnchorAndTheConfigurationOneByTab) {
    EXPECT_EQ(help_anchor(help_topic::status), "status_context");
    EXPECT_EQ(help_anchor(help_topic::energy), "energy_context");
    EXPECT_EQ(help_anchor(help_topic::energy_options), "energy_options_context");
    EXPECT_EQ(help_anchor(help_topic::shutdown_os_options), "shutdown_os_context");
    // Without a tab, the configuration topic gets the same anchor as its ups tab.
    EXPECT_EQ(help_anchor(help_topic::configuration), "ups_context");
    EXPECT_EQ(help_anchor(help_topic::configuration, config_tab::ups), "ups_context");
    EXPECT_EQ(help_anchor(help_topic::configuration, config_tab::shutdown), "shutdown_context");
    EXPECT_EQ(help_anchor(help_topic::configuration, config_tab::daemon), "daemon_context");
}

}  // namespace
}  // namespace valmon::halvex
