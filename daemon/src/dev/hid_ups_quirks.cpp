/*
 * Chooses the quirk bits for the connected UPS by matching its model name against fixed groups. A
 * group that lists firmware strings also requires one of them to match. Matches are whole,
 * case-sensitive string comparisons. A UPS may gather several bits when it appears in more than
 * one group. The bits live in one file-level hid_dev_fix, which hid_ups_quirks exposes.
 */
#include "daemon/src/dev/hid_ups_quirks.h"

#include <algorithm>
#include <array>
#include <span>

namespace valmond {
namespace {

// A UPS matches a group when its model is listed and, where firmwares is not empty, its firmware
// is listed too.
struct quirk_group {
    std::span<const std::string_view> models;
    std::span<const std::string_view> firmwares;  // empty: any firmware
    int bit;
};

constexpr std::array<std::string_view, 2> kGroup1Models{"MA-10 JP", "MA-12 JP"};
constexpr std::array<std::string_view, 6> kGroup1Firmwares{
    "FWA100.A01", "FWA100-A02", "FWA100-A03", "FWA100-A04", "FWA100*A03", "FWA100*A05"};
constexpr std::array<std::string_view, 3> kGroup2Models{"TB15RACK", "TB22RACK", "TB22RACKa"};
constexpr std::array<std::string_view, 1> kGroup2Firmwares{"FWB200.B01"};
constexpr std::array<std::string_view, 3> kGroup3Models{"UPS LC85", "UPS LC100", "UPS LG87"};
constexpr std::array<std::string_view, 2> kGroup3Firmwares{"FWC300.C01", "FWC300.C02"};
constexpr std::array<std::string_view, 5> kGroup4Models{"DM 130", "DM135", "DM 150", "DM 150D",
                                                        "UPS DR102"};

// Group 4 has no firmware list, so any firmware of those models gets the bit.
constexpr std::array<quirk_group, 4> kQuirkTable{{
    {kGroup1Models, kGroup1Firmwares, QUIRK_POLL_CONTROLS},
    {kGroup2Models, kGroup2Firmwares, QUIRK_POLL_CONTROLS},
    {kGroup3Models, kGroup3Firmwares, QUIRK_RAW_ACTIVE_POWER},
    {kGroup4Models, {}, QUIRK_RAW_ACTIVE_POWER},
}};

hid_dev_fix g_dev_fix;

// Exact equality only: "DM 150" does not match a UPS named "DM 150D", and no prefix or trimming is
// applied.
bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const hid_dev_fix& hid_ups_quirks() {
    return g_dev_fix;
}

void apply_model_quirks(std::string_view model_name, std::string_view firmware_num) {
    // Worked out afresh: a UPS must not inherit the conversions of the one before it.
    g_dev_fix.item_all_reset();
    for (const quirk_group& group : kQuirkTable) {
        if (listed(group.models, model_name) &&
            (group.firmwares.empty() || listed(group.firmwares, firmware_num))) {
            g_dev_fix.item_insert(group.bit);
        }
    }
}

void reset_model_quirks() {
    g_dev_fix.item_all_reset();
}

}  // namespace valmond
