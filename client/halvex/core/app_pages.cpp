/*
 * Turns the stored page and tab numbers into what a launch reopens, falling back to summary or ups
 * for unknown values or ones alone mode lacks, and picks the help anchor for a topic and selected
 * tab.
 */
#include "client/halvex/core/app_pages.h"

namespace valmon::halvex {
namespace {

// Alone mode has neither the energy page nor the shutdown tab.
app_page stored_page(int value, bool alone) {
    // Any value not named, e.g. a stored 7, falls through to summary.
    switch (value) {
        case static_cast<int>(app_page::energy):
            return alone ? app_page::summary : app_page::energy;
        case static_cast<int>(app_page::configuration):
            return app_page::configuration;
        default:
            return app_page::summary;
    }
}

config_tab stored_tab(int value, bool alone) {
    switch (value) {
        case static_cast<int>(config_tab::shutdown):
            return alone ? config_tab::ups : config_tab::shutdown;
        case static_cast<int>(config_tab::daemon):
            return config_tab::daemon;
        default:
            return config_tab::ups;
    }
}

}  // namespace

restore_plan plan_restore(std::optional<int> toolbar_page, std::optional<int> config_tab_value,
                          bool energy_data_exists, bool alone) {
    // Until the chart has saved its state once, nothing of the last run is restored.
    if (!energy_data_exists) {
        // The default plan: summary page, and the tab view left on its initial tab.
        return {};
    }
    restore_plan plan;
    // An absent key keeps the default; a stored 1 in alone mode gives summary.
    if (toolbar_page) {
        plan.page = stored_page(*toolbar_page, alone);
    }
    if (config_tab_value) {
        plan.tab = stored_tab(*config_tab_value, alone);
    }
    return plan;
}

std::string_view help_anchor(help_topic topic, std::optional<config_tab> selected) {
    switch (topic) {
        case help_topic::status:
            return "status_context";
        case help_topic::configuration:
            // An empty optional equals neither tab, so no selection yields ups_context.
            if (selected == config_tab::shutdown) {
                return "shutdown_context";
            }
            if (selected == config_tab::daemon) {
                return "daemon_context";
            }
            return "ups_context";
        case help_topic::energy:
            return "energy_context";
        case help_topic::energy_options:
            return "energy_options_context";
        case help_topic::shutdown_os_options:
            return "shutdown_os_context";
    }
    // Reached only for a topic value outside the enum's named ones.
    return "status_context";
}

}  // namespace valmon::halvex
