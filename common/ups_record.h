#pragma once

#include <array>
#include <cstdint>

#include "common/daemon_config.h"
#include "common/field_id.h"

struct ups_device;  // the daemon's driver descriptor; opaque here

namespace valmon {

using ups_text = std::array<char, 64>;

// UPS states; no other value is ever set.
enum ups_state : std::int32_t {
    UPS_STATE_NORMAL = 0,
    UPS_STATE_POWER_FAILURE = 1,
    UPS_STATE_COMM_LOST = 3,
};

// Status part, daemon order. Voltages in mV, frequencies in mHz, load in percent x 1000.
struct ups_status {
    std::array<std::uint8_t, 2> fields{};  // availability of ids 0..15
    bool util_present{true};
    bool batt_charging{false};
    bool batt_discharging{false};
    bool boost{false};
    bool buck{false};
    bool comm_lost{true};
    bool alarm_muting{false};
    std::int32_t util_volt{0};
    std::int32_t util_freq{0};
    std::int32_t output_volt{0};
    std::int32_t output_freq{0};
    std::int32_t percent_load{0};
    std::int32_t remain_runtime{0};  // seconds
    std::int32_t batt_capacity{0};   // percent
    std::int32_t pwr_condition{0};
    std::int32_t state{UPS_STATE_COMM_LOST};
};

// Property part; the application keeps the same layout.
struct ups_property {
    std::array<std::uint8_t, 5> fields{};  // availability indexed by the field id itself
    ups_text model_name{};
    ups_text product_name{};
    ups_text firmware_num{};
    std::int32_t batt_volt{0};            // mV
    std::int32_t output_ratting_watt{0};  // mW
    std::int32_t apparent_power{0};       // mVA
    std::int32_t input_ratting_volt{0};   // mV
    bool buzzer_state{true};
    std::int32_t dealy_befor_startup{0};   // seconds
    std::int32_t delay_befor_shutdown{0};  // seconds
    std::int32_t low_volt_transfer{0};     // mV, id 27
    std::int32_t high_volt_transfer{0};    // mV, id 26
    std::int32_t last_diagnostic_result{6};
    std::int64_t last_diagnostic_date{0};
    std::int32_t last_power_event{0};
    std::int64_t last_power_event_date{0};
    std::int32_t last_power_event_during{0};
    std::int32_t volt_sensitivity{0};
    bool auto_restart{true};
    bool force_reboot{true};
    bool off_delay_supported{true};
};

// Everything the daemon knows about the UPS. Default-constructed, it holds the power-on values.
struct ups_record {
    ups_status status{};
    ups_property property{};
    ups_device* device{nullptr};  // driver in use, set when the device layer starts
};

void reset_status_avail(ups_status& status);
bool is_status_avail(const ups_status& status, int id);
void set_status_avail(ups_status& status, int id);
void clr_status_avail(ups_status& status, int id);

void reset_property_avail(ups_property& property);
bool is_property_avail(const ups_property& property, int id);
void set_property_avail(ups_property& property, int id);
void clr_property_avail(ups_property& property, int id);

// Power-on values: everything cleared, then the defaults of a UPS not yet heard from.
bool reset_status_data(ups_status& status);
void reset_property_data(ups_property& property, const daemon_config& setting);

// One change flag per field id; raised when the value changes, lowered after each push is built.
class status_property_flags {
public:
    bool is_changed(int id) const;
    void set(int id);
    void clr(int id);
    void reset() { flags_.fill(0); }

private:
    std::array<std::uint8_t, kFieldCount> flags_{};
};

}  // namespace valmon
