#include "daemon/src/dev/hid_ups_controls.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/log.h"
#include "platform/hid/value_conversion.h"

namespace valmond {
namespace {

using valmon::hid::Element;
using valmon::hid::ReportType;

// AudibleAlarmControl values.
constexpr std::int32_t kAlarmDisable = 1;
constexpr std::int32_t kAlarmEnable = 2;
constexpr std::int32_t kAlarmMute = 3;

constexpr std::int32_t kDiagnosticAborted = 4;
constexpr std::int32_t kMaxSensitivity = 2;

// A delay of 1 to 9 seconds is too short to be meant; the UPS gets 10.
constexpr std::int32_t kShortestDelay = 10;
constexpr std::int32_t kCancelRequest = -1;

constexpr const char* kAdjustedMessage =
    "\tThe settings of UPS shutdown time is %s which will be adjust to %s for fiting this UPS "
    "specification and the UPS will be turned off at %s later.\n";
constexpr const char* kTurnOffMessage = "\tThe UPS will be turned off at %s later.\n";
constexpr const char* kCancelledMessage = "\tThe UPS schedule was cancelled.\n";
constexpr const char* kIoFailMessage = "\tUPS I/O control fail!\n";

bool has_physical_range(const Element& e) {
    return e.physical_minimum != 0 || e.physical_maximum != 0;
}

// Step 4 of the schedule: what the log says the UPS will do.
void log_schedule(std::int32_t requested, std::int32_t logical, std::int32_t effective) {
    const bool short_request = requested >= 1 && requested <= 9;
    const bool rounded_to_minutes = logical == requested / 60 + 1;
    if (requested % 60 != 0 && (short_request || rounded_to_minutes)) {
        log_formatted(kAdjustedMessage, get_time_str(requested).data(),
                      get_time_str(effective).data(), get_time_str(effective).data());
    } else if (requested < 0) {
        record_log(kCancelledMessage);
    } else {
        log_formatted(kTurnOffMessage, get_time_str(effective).data());
    }
}

// A write that could not be asked marks the device failed, so the poll reconnects it.
bool written(hid_ups_context& ctx, control_write result) {
    if (result == control_write::failed) {
        ctx.device_fail = true;
    }
    return result == control_write::written;
}

// Tells its caller once whether the writes were all taken. A device that goes away drops its
// requests unanswered: the caller then learns on the loop that they were not.
class write_waiter {
public:
    explicit write_waiter(writes_answered done) : done_{std::move(done)} {}
    write_waiter(const write_waiter&) = delete;
    write_waiter& operator=(const write_waiter&) = delete;
    ~write_waiter() {
        valmon::runloop::RunLoop* loop = daemon_loop_or_null();
        if (done_ && loop != nullptr) {
            loop->add_timer(valmon::runloop::Duration::zero(), valmon::runloop::Duration::zero(),
                            [done = std::move(done_)] { done(false); });
        }
    }
    void answer(bool all_taken) {
        writes_answered done = std::move(done_);
        done_ = nullptr;
        done(all_taken);
    }

private:
    writes_answered done_;
};

}  // namespace

control_write set_feature_usage_value(hid_ups_context& ctx, int row, std::int32_t physical) {
    const Element* element = row_element(ctx, row, ReportType::feature);
    if (element == nullptr) {
        return control_write::no_element;
    }
    if (!ctx.connected) {
        return control_write::failed;
    }
    const std::int32_t logical = valmon::hid::to_logical_value(physical, *element, 1);
    const auto index = bound_element(row, ReportType::feature);
    const std::uint64_t number = ++ctx.writes_asked;
    // The device's answers come only while it lives, and the context outlives its devices.
    ctx.device->set_value_async(
        *index, logical,
        [&ctx, device = ctx.device.get(), number](const valmon::hid::IoResult& result) {
            if (result) {
                return;
            }
            ctx.last_failed_write = std::max(ctx.last_failed_write, number);
            if (ctx.device.get() == device) {
                record_log(kIoFailMessage);
                ctx.device_fail = true;
            }
        });
    return control_write::written;
}

std::uint64_t hid_ups_writes_asked(ups_device* driver) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx == nullptr ? 0 : ctx->writes_asked;
}

void hid_ups_after_writes(ups_device* driver, std::uint64_t since, writes_answered done) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || ctx->writes_asked == since) {
        done(true);  // nothing was asked
        return;
    }
    if (!ctx->device) {
        done(false);  // the device went away with the writes
        return;
    }
    auto waiter = std::make_shared<write_waiter>(std::move(done));
    // The device runs its requests in order: this one is answered after every write before it.
    ctx->device->run_async(
        [](valmon::hid::DeviceTransport& /*transport*/) {},
        [ctx, since, waiter] { waiter->answer(ctx->last_failed_write <= since); });
}

bool off_delay_fits(const hid_ups_context& ctx, std::int32_t seconds) {
    const Element* element = row_element(ctx, ROW_DELAY_BEFORE_SHUTDOWN, ReportType::feature);
    return element != nullptr && valmon::hid::check_logical_value(seconds, *element, 1);
}

bool hid_ups_offon(ups_device* driver, std::int32_t shutdown_seconds, std::int32_t startup) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !has_feature_type_uvalue(ROW_DELAY_BEFORE_STARTUP) ||
        !has_feature_type_uvalue(ROW_DELAY_BEFORE_SHUTDOWN)) {
        return false;
    }
    if (!off_delay_fits(*ctx, shutdown_seconds)) {
        // Nothing is written, and the caller learns that the UPS will not turn off.
        log_off_delay_out_of_range(shutdown_seconds);
        return false;
    }
    const Element& delay = *row_element(*ctx, ROW_DELAY_BEFORE_SHUTDOWN, ReportType::feature);
    const std::int32_t asked =
        shutdown_seconds >= 1 && shutdown_seconds <= 9 ? kShortestDelay : shutdown_seconds;
    const std::int32_t logical = valmon::hid::to_logical_value(asked, delay, 1);
    // A UPS counting minutes holds the delay rounded up to whole minutes.
    const std::int32_t effective = logical == asked ? asked : logical * 60;
    log_schedule(shutdown_seconds, logical, effective);

    if (written(*ctx, set_feature_usage_value(*ctx, ROW_DELAY_BEFORE_STARTUP, startup)) &&
        written(*ctx, set_feature_usage_value(*ctx, ROW_DELAY_BEFORE_SHUTDOWN, asked))) {
        return true;
    }
    record_log(kIoFailMessage);
    return false;
}

bool hid_ups_sleep(ups_device* driver, std::int32_t seconds) {
    return hid_ups_offon(driver, seconds, 0);
}

bool hid_ups_shutdown(ups_device* driver, std::int32_t seconds) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr) {
        return false;
    }
    const Element* startup = row_element(*ctx, ROW_DELAY_BEFORE_STARTUP, ReportType::feature);
    const Element* shutdown = row_element(*ctx, ROW_DELAY_BEFORE_SHUTDOWN, ReportType::feature);
    if (startup == nullptr || shutdown == nullptr) {
        return false;
    }
    const std::int32_t startup_value =
        has_physical_range(*startup) ? static_cast<std::int32_t>(startup->physical_minimum) : -1;
    if (seconds == kCancelRequest && has_physical_range(*shutdown)) {
        // The cancel value is the range's negative end. A range that starts at 0 or above has
        // none, and anything written there would turn the UPS off.
        if (shutdown->physical_minimum >= 0) {
            log_off_delay_out_of_range(seconds);
            return false;
        }
        seconds = static_cast<std::int32_t>(shutdown->physical_minimum);
    }
    return hid_ups_offon(driver, seconds, startup_value);
}

bool hid_ups_alarm_ctrl(ups_device* driver, std::int32_t code) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    valmon::ups_record* ups = driver == nullptr ? nullptr : driver->ups;
    if (ctx == nullptr || ups == nullptr) {
        return false;
    }
    if (code == kAlarmMute && !ups->property.buzzer_state) {
        return true;  // a disabled alarm has nothing to mute
    }
    if (!written(*ctx, set_feature_usage_value(*ctx, ROW_AUDIBLE_ALARM, code))) {
        return false;
    }
    // No event: once the UPS holds the value, its next reading reports no change.
    if (code == kAlarmDisable) {
        ups->property.buzzer_state = false;
    } else if (code == kAlarmEnable) {
        ups->property.buzzer_state = true;
    } else if (code == kAlarmMute) {
        ups->status.alarm_muting = true;
    }
    return true;
}

bool hid_ups_diagnostic_ctrl(ups_device* driver, std::int32_t code) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx != nullptr && written(*ctx, set_feature_usage_value(*ctx, ROW_TEST, code));
}

bool hid_ups_diagnostic_result(ups_device* driver, std::int32_t* result) {
    if (result == nullptr) {
        return false;
    }
    std::int32_t value = hid_ups_state().g_diagnostic_result;
    const valmon::ups_record* ups = driver == nullptr ? nullptr : driver->ups;
    // An abort while the mains is out is the UPS saving its battery, not a test result.
    if (value == kDiagnosticAborted && ups != nullptr && !ups->status.util_present) {
        value = kNoDiagnosticResult;
    }
    *result = value;
    return true;
}

bool hid_ups_sensitivity_ctrl(ups_device* driver, std::int32_t level) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    valmon::ups_record* ups = driver == nullptr ? nullptr : driver->ups;
    if (ctx == nullptr || ups == nullptr || level < 0 || level > kMaxSensitivity ||
        !is_uvalue_available(ROW_SENSITIVITY)) {
        return false;
    }
    if (!written(*ctx, set_feature_usage_value(*ctx, ROW_SENSITIVITY, level))) {
        return false;
    }
    ups->property.volt_sensitivity = level;
    return true;
}

bool hid_ups_auto_restart(ups_device* /*driver*/, bool /*on*/) {
    return true;
}

bool hid_ups_force_reboot(ups_device* /*driver*/, bool /*on*/) {
    return true;
}

bool hid_ups_feature_available(ups_device* driver, std::int32_t feature) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx != nullptr && feature == 0 && off_delay_fits(*ctx, kStandardOffDelay);
}

}  // namespace valmond
