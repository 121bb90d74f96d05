/*
 * Installs a freshly opened UPS into the driver in one pass. hid_ups_init clears callbacks and any
 * poll left from before, then sets the record's availability bits from kAvailability. It reads the
 * product and firmware names into the record and works out the model quirks from them. It then
 * builds the identity string, registers the removal and input-report callbacks, decodes every
 * feature value from the set-up readings and starts the feature poll. The quirks are set before
 * any value is decoded or polled.
 */
#include "daemon/src/dev/hid_ups_init.h"

#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/src/dev/hid_ups_connection.h"
#include "daemon/src/dev/hid_ups_context.h"
#include "daemon/src/dev/hid_ups_controls.h"
#include "daemon/src/dev/hid_ups_poll.h"
#include "daemon/src/dev/hid_ups_quirks.h"
#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hid_ups_status.h"
#include "daemon/src/dev/hid_ups_strings.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/dev/ups_identity.h"
#include "daemon/src/log.h"

namespace valmond {
namespace {

using valmon::ups_record;
using valmon::hid::ReportType;
using enum valmon::field_id;

// Maps a record field id to the usage row that supplies it; second_choice is a fallback row,
// consulted only when the first row is absent.
struct availability {
    int field;
    int row;
    int second_choice;  // -1: none
};

// Several fields may share one row: model and product name both come from ROW_IPRODUCT, diagnostic
// result and date both from ROW_TEST; the array size must grow with the list.
constexpr std::array<availability, 27> kAvailability{{
    {FIELD_BATT_CAPACITY, ROW_REMAINING_CAPACITY, -1},
    {FIELD_REMAIN_RUNTIME, ROW_RUN_TIME_TO_EMPTY, -1},
    {FIELD_UTIL_PRESENT, ROW_AC_PRESENT, -1},
    {FIELD_BATT_CHARGING, ROW_CHARGING, -1},
    {FIELD_BATT_DISCHARGING, ROW_DISCHARGING, -1},
    {FIELD_UTIL_VOLT, ROW_INPUT_VOLTAGE, -1},
    {FIELD_UTIL_FREQ, ROW_INPUT_FREQUENCY, -1},
    {FIELD_OUTPUT_VOLT, ROW_OUTPUT_VOLTAGE, -1},
    {FIELD_OUTPUT_FREQ, ROW_OUTPUT_FREQUENCY, -1},
    {FIELD_PERCENT_LOAD, ROW_PERCENT_LOAD, -1},
    {FIELD_BOOST, ROW_BOOST, -1},
    {FIELD_BUCK, ROW_BUCK, -1},
    {FIELD_MODEL_NAME, ROW_IPRODUCT, -1},
    {FIELD_PRODUCT_NAME, ROW_IPRODUCT, -1},
    {FIELD_FIRMWARE_NUM, ROW_FIRMWARE_INDEX, ROW_ISERIAL_NUMBER},
    {FIELD_BATT_VOLT, ROW_BATTERY_VOLTAGE, -1},
    {FIELD_OUTPUT_RATTING_WATT, ROW_CONFIG_ACTIVE_POWER, -1},
    {FIELD_APPARENT_POWER, ROW_CONFIG_APPARENT_POWER, -1},
    {FIELD_INPUT_RATTING_VOLT, ROW_CONFIG_VOLTAGE, -1},
    {FIELD_BUZZER_STATE, ROW_AUDIBLE_ALARM, -1},
    {FIELD_DEALY_BEFOR_STARTUP, ROW_DELAY_BEFORE_STARTUP, -1},
    {FIELD_DELAY_BEFOR_SHUTDOWN, ROW_DELAY_BEFORE_SHUTDOWN, -1},
    {FIELD_HIGH_VOLT_TRANSFER, ROW_HIGH_VOLTAGE_TRANSFER, -1},
    {FIELD_LOW_VOLT_TRANSFER, ROW_LOW_VOLTAGE_TRANSFER, -1},
    {FIELD_LAST_DIAGNOSTIC_RESULT, ROW_TEST, -1},
    {FIELD_LAST_DIAGNOSTIC_DATE, ROW_TEST, -1},
    {FIELD_VOLT_SENSITIVITY, ROW_SENSITIVITY, -1},
}};

// Ids that every UPS has: the daemon's own communication, condition and state, and the power
// event it keeps itself.
constexpr std::array<int, 7> kAlwaysAvailable{
    FIELD_COMM_LOST,          FIELD_PWR_CONDITION,         FIELD_STATE,
    FIELD_LAST_POWER_EVENT,   FIELD_LAST_POWER_EVENT_DATE, FIELD_LAST_POWER_EVENT_DURING,
    FIELD_OFF_DELAY_SUPPORTED};

// Ids below kStatusFieldCount are status bits and the rest are property bits, so field ids number
// the status fields first.
void set_avail(ups_record& ups, int id) {
    if (id < static_cast<int>(valmon::kStatusFieldCount)) {
        set_status_avail(ups.status, id);
    } else {
        set_property_avail(ups.property, id);
    }
}

void read_model_name(const set_up_readings& readings, ups_record& ups) {
    valmon::ups_property& p = ups.property;
    // Leaves both names untouched when the product name is not flagged available or ROW_IPRODUCT
    // has no feature element.
    if (!is_property_avail(p, FIELD_PRODUCT_NAME) || !has_feature_type_uvalue(ROW_IPRODUCT)) {
        return;
    }
    // Both are cleared first, so a failed string read leaves empty names rather than those of the
    // previous UPS.
    p.product_name = {};
    p.model_name = {};
    if (get_string_property_by_vaue(readings, ROW_IPRODUCT, p.product_name.data(),
                                    p.product_name.size()) > 0) {
        trim_space(p.product_name.data(), p.product_name.size());
    }
    // The model name is always the product name, whether or not the read succeeded.
    p.model_name = p.product_name;
}

void read_firmware_num(const set_up_readings& readings, ups_record& ups) {
    valmon::ups_property& p = ups.property;
    if (!is_property_avail(p, FIELD_FIRMWARE_NUM)) {
        return;
    }
    // The vendor's own firmware index wins over iSerialNumber.
    const int row = has_feature_type_uvalue(ROW_FIRMWARE_INDEX)   ? ROW_FIRMWARE_INDEX
                    : has_feature_type_uvalue(ROW_ISERIAL_NUMBER) ? ROW_ISERIAL_NUMBER
                                                                  : -1;
    // Neither row exists as a feature, so firmware_num keeps whatever it held.
    if (row < 0) {
        return;
    }
    // Cleared so a failed read leaves an empty string.
    p.firmware_num = {};
    if (get_string_property_by_vaue(readings, row, p.firmware_num.data(), p.firmware_num.size()) >
        0) {
        // Only trailing spaces are removed here, unlike the product name, which is trimmed at both
        // ends.
        eliminate_tail_space(p.firmware_num.data());
    }
}

std::string_view text_of(const valmon::ups_text& text) {
    // The length stops at the first NUL or at the array size, so a full buffer with no terminator
    // still gives a bounded view.
    return {text.data(), ::strnlen(text.data(), text.size())};
}

// A name is empty where its string read failed; a UPS without the string says so.
std::string_view offered_name(bool offered, const valmon::ups_text& text) {
    return offered ? text_of(text) : kNameNotOffered;
}

// Two units of one model differ in their serial; one without a serial is known by the rest.
std::string read_identity(const hid_ups_context& ctx, const set_up_readings& readings,
                          const ups_record& ups) {
    // The serial is read only for the identity and is not stored in the record; a failed read
    // leaves it all zeros.
    const bool has_serial = has_feature_type_uvalue(ROW_ISERIAL_NUMBER);
    valmon::ups_text serial{};
    if (has_serial) {
        get_string_property_by_vaue(readings, ROW_ISERIAL_NUMBER, serial.data(), serial.size());
    }
    std::array<char, 32> ids{};
    // Vendor and product ids print as four hex digits each, e.g. vendor 0x1234 and product 0x5
    // give "1234:0005".
    std::snprintf(ids.data(), ids.size(), "%04x:%04x",
                  static_cast<unsigned>(get_int_property(*ctx.device, valmon::hid::kVendorIdKey)),
                  static_cast<unsigned>(get_int_property(*ctx.device, valmon::hid::kProductIdKey)));
    // Firmware counts as offered when either row exists, matching the fallback in
    // read_firmware_num.
    const bool has_firmware = has_feature_type_uvalue(ROW_FIRMWARE_INDEX) || has_serial;
    return make_ups_identity(
        ids.data(),
        {offered_name(has_feature_type_uvalue(ROW_IPRODUCT), ups.property.product_name),
         offered_name(has_firmware, ups.property.firmware_num), offered_name(has_serial, serial)});
}

// make_report_buffer sizes its buffers from these shared maxima, so they must be read before any
// report request.
void read_max_report_sizes(const valmon::hid::Device& device) {
    hid_ups_shared& shared = hid_ups_state();
    shared.g_max_feture_report_size =
        get_int_property(device, valmon::hid::kMaxFeatureReportSizeKey);
    shared.g_max_input_report_size = get_int_property(device, valmon::hid::kMaxInputReportSizeKey);
    shared.g_max_output_report_size =
        get_int_property(device, valmon::hid::kMaxOutputReportSizeKey);
}

// Both callbacks capture only the driver pointer; the input-report callback looks the context up
// anew on each call and drops the report when the context or record is gone.
void register_callbacks(ups_device* driver, hid_ups_context& ctx) {
    ctx.manager->set_device_removal_callback(
        [driver](const std::shared_ptr<valmon::hid::Device>& device) {
            handle_manager_remove_callback(driver, device);
        });
    ctx.device->set_input_report_callback([driver](const valmon::hid::IoResult& result,
                                                   ReportType type, std::uint8_t report_id,
                                                   std::span<const std::uint8_t> /*report*/) {
        hid_ups_context* c = hid_ups_ctx(driver);
        if (c != nullptr && driver->ups != nullptr) {
            handle_input_report_callback(*driver->ups, *c, result, type, report_id);
        }
    });
}

// Callable on a half-built context: a missing manager or device is skipped, and the poll is
// stopped regardless.
void unregister_callbacks(hid_ups_context& ctx) {
    if (ctx.manager) {
        ctx.manager->set_device_removal_callback({});
    }
    if (ctx.device) {
        ctx.device->set_input_report_callback({});
    }
    stop_feature_polling();
}

// Every value the UPS offers as a feature, from the reports the set-up read.
void first_reading(hid_ups_context& ctx, const set_up_readings& readings, ups_record& ups) {
    // Hands each report the set-up read to the device as a feature report, so element values can
    // be decoded from it without a new request.
    for (const auto& [id, report] : readings.reports) {
        ctx.device->keep_report(ReportType::feature, report);
    }
    // The shared retry budget starts full for this connection.
    refill_report_retries();
    // Rows without a feature element are skipped.
    for (int row = 0; row < kUsageRowCount; ++row) {
        if (row_element(ctx, row, ReportType::feature) != nullptr) {
            set_status_value(ups, ctx, row, ReportType::feature);
        }
    }
}

}  // namespace

void set_availability_from_usages(ups_record& ups) {
    // Both bitsets are cleared first, so no bit of a previous UPS survives.
    reset_status_avail(ups.status);
    reset_property_avail(ups.property);
    for (const availability& a : kAvailability) {
        if (is_uvalue_available(a.row) ||
            (a.second_choice >= 0 && is_uvalue_available(a.second_choice))) {
            set_avail(ups, a.field);
        }
    }
    set_always_available(ups);
}

void set_always_available(ups_record& ups) {
    for (const int id : kAlwaysAvailable) {
        set_avail(ups, id);
    }
}

bool hid_ups_init(ups_device* driver, const set_up_readings& readings) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    ups_record* ups = driver == nullptr ? nullptr : driver->ups;
    // Returns false without touching the record or callbacks when any piece of the connection is
    // missing.
    if (ctx == nullptr || ups == nullptr || !ctx->device || !ctx->manager) {
        return false;
    }
    // A connection made before must not leave its callbacks or poll running twice.
    unregister_callbacks(*ctx);
    if (!readings.ok) {
        // Clients learn that the UPS on the bus does not answer; nothing it half gave is shown.
        set_always_available(*ups);
        ctx->device_fail = true;
        return false;
    }
    set_availability_from_usages(*ups);
    // The standard delay is 1800 s; the flag tells clients whether DelayBeforeShutdown can hold
    // it.
    ups->property.off_delay_supported = off_delay_fits(*ctx, kStandardOffDelay);
    register_callbacks(driver, *ctx);
    read_max_report_sizes(*ctx->device);
    read_model_name(readings, *ups);
    read_firmware_num(readings, *ups);
    // Runs after both names are read, because the quirk match compares them.
    apply_model_quirks(text_of(ups->property.model_name), text_of(ups->property.firmware_num));
    // After the name reads, since the identity embeds product_name and firmware_num.
    ctx->identity = read_identity(*ctx, readings, *ups);
    first_reading(*ctx, readings, *ups);
    start_feature_polling(driver);
    return true;
}

}  // namespace valmond
