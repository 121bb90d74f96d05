#pragma once

#include <cstdint>
#include <string_view>

// Model quirks: a few UPS models need their values read or converted differently.
namespace valmond {

// Bit 0: AudibleAlarmControl, Test and the vendor sensitivity are also polled through their
// feature reports although they come in an input report.
inline constexpr int QUIRK_POLL_CONTROLS = 0;
// Bit 1: ConfigActivePower is the raw value times 1000, without unit conversion.
inline constexpr int QUIRK_RAW_ACTIVE_POWER = 1;

// A set of 32 flags; bit n is n mod 32.
struct hid_dev_fix {
    std::uint32_t flags{0};

    void item_insert(int n) { flags |= bit(n); }
    void item_clear(int n) { flags &= ~bit(n); }
    bool item_exist(int n) const { return (flags & bit(n)) != 0; }
    void item_all_reset() { flags = 0; }

private:
    static std::uint32_t bit(int n) { return 1u << (static_cast<unsigned>(n) % 32u); }
};

// The quirks of the UPS connected.
const hid_dev_fix& hid_ups_quirks();
// Works the quirks out for a newly connected UPS from its names, compared whole.
void apply_model_quirks(std::string_view model_name, std::string_view firmware_num);
void reset_model_quirks();

}  // namespace valmond
