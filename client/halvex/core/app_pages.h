#pragma once

#include <optional>
#include <string_view>

// Pages, configuration tabs and help anchors, and which of them a launch restores.
namespace valmon::halvex {

// Values as stored under "ToolbarPage".
enum class app_page { summary = 0, energy = 1, configuration = 2 };
// Values as stored under "ConfigTabView".
enum class config_tab { ups = 0, shutdown = 1, daemon = 2 };

struct restore_plan {
    app_page page{app_page::summary};
    std::optional<config_tab> tab;  // nullopt: the tab view keeps its initial tab
};

// From the stored "ToolbarPage" and "ConfigTabView" (nullopt when absent), whether the chart has
// saved its state, and alone mode (which has neither the energy page nor the shutdown tab).
restore_plan plan_restore(std::optional<int> toolbar_page, std::optional<int> config_tab_value,
                          bool energy_data_exists, bool alone);

enum class help_topic { status, configuration, energy, energy_options, shutdown_os_options };
// The anchor a help button opens; the configuration button's depends on the selected tab
// (nullopt: none selected, "ups_context").
std::string_view help_anchor(help_topic topic, std::optional<config_tab> selected = {});

}  // namespace valmon::halvex
