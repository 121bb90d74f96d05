#include "daemon/src/dev/hid_ups_poll.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/hid_ups_context.h"
#include "daemon/src/dev/hid_ups_quirks.h"
#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hid_ups_status.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/events.h"
#include "daemon/src/protocol.h"

namespace valmond {
namespace {

using valmon::hid::ReportType;
using valmon::runloop::Duration;
using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;

constexpr Duration kPollInterval = std::chrono::seconds{1};

struct poll_pass {
    ups_device* driver{nullptr};
    std::uint64_t generation{0};
    std::vector<int> rows;
    std::size_t next{0};  // the row to take next; its report may still be on its way
    std::bitset<256> read_ids;
    std::map<std::uint8_t, std::vector<std::uint8_t>> reports;
    SourceId pending{kNoSource};  // the pause before the next request
};

std::optional<poll_pass> g_pass;
std::uint64_t g_pass_generation = 0;

bool pass_alive(std::uint64_t generation) {
    return g_pass && g_pass->generation == generation;
}

bool polls_row(int row, const hid_dev_fix& quirks) {
    const uvalue_kind kind = usage_values[row].kind;
    if (kind != uvalue_kind::status && kind != uvalue_kind::control) {
        return false;
    }
    if (is_polled_uvalue(row)) {
        return true;
    }
    // Models whose input reports do not follow these controls reliably.
    const bool quirk_row = row == ROW_AUDIBLE_ALARM || row == ROW_TEST || row == ROW_SENSITIVITY;
    return quirk_row && quirks.item_exist(QUIRK_POLL_CONTROLS) && has_feature_type_uvalue(row);
}

std::vector<int> polled_rows() {
    std::vector<int> rows;
    for (int row = 0; row < kUsageRowCount; ++row) {
        if (polls_row(row, hid_ups_quirks())) {
            rows.push_back(row);
        }
    }
    return rows;
}

void advance_pass(std::uint64_t generation);
void on_request_due(std::uint64_t generation);

void schedule_request(Duration pause) {
    const std::uint64_t generation = g_pass->generation;
    g_pass->pending = daemon_loop().add_timer(pause, Duration::zero(),
                                              [generation] { on_request_due(generation); });
}

// A read that spent the retry budget: the UPS does not answer, or went away.
void fail_pass(hid_ups_context& ctx, valmon::hid::IoError error) {
    g_pass.reset();
    lose_communication(ctx, error);
}

// The report asked for by request_next_report, back from the device's worker.
void on_report(std::uint64_t generation, const valmon::hid::IoResult& result,
               std::span<const std::uint8_t> report) {
    if (!pass_alive(generation)) {
        return;
    }
    hid_ups_context* ctx = hid_ups_ctx(g_pass->driver);
    if (ctx == nullptr || !ctx->connected) {
        g_pass.reset();
        return;
    }
    if (!result) {
        if (spend_report_retry()) {
            schedule_request(kRetryPause);
        } else {
            fail_pass(*ctx, result.error());
        }
        return;
    }
    refill_report_retries();
    const valmon::hid::Element* element =
        row_element(*ctx, g_pass->rows[g_pass->next], ReportType::feature);
    if (element == nullptr) {
        g_pass.reset();
        return;
    }
    g_pass->reports[element->report_id].assign(report.begin(), report.end());
    advance_pass(generation);
}

// Asks for the report of the row at `next`, whose pause has passed; the pass goes on when it
// comes back, the loop serving everything else meanwhile.
void request_next_report(hid_ups_context& ctx) {
    const std::uint64_t generation = g_pass->generation;
    request_report(
        ctx, g_pass->rows[g_pass->next], ReportType::feature,
        [generation](const valmon::hid::IoResult& result, std::span<const std::uint8_t> report) {
            on_report(generation, result, report);
        });
}

void on_request_due(std::uint64_t generation) {
    if (!pass_alive(generation)) {
        return;
    }
    g_pass->pending = kNoSource;
    hid_ups_context* ctx = hid_ups_ctx(g_pass->driver);
    if (ctx == nullptr || !ctx->connected) {
        g_pass.reset();
        return;
    }
    request_next_report(*ctx);
}

void finish_pass() {
    g_pass.reset();
    if (hid_ups_state().g_notice_feature_report) {
        onnotice_changed(NOTICE_STATUS);
    }
}

// Takes the rows in order, decoding each from its report's bytes; stops to wait before each
// report not read yet in this pass.
void advance_pass(std::uint64_t generation) {
    hid_ups_context* ctx = hid_ups_ctx(g_pass->driver);
    valmon::ups_record* ups = g_pass->driver->ups;
    if (ctx == nullptr || ups == nullptr || !ctx->device) {
        g_pass.reset();
        return;
    }
    while (pass_alive(generation) && g_pass->next < g_pass->rows.size()) {
        const int row = g_pass->rows[g_pass->next];
        const valmon::hid::Element* element = row_element(*ctx, row, ReportType::feature);
        if (element == nullptr) {
            ++g_pass->next;
            continue;
        }
        const std::uint8_t id = element->report_id;
        if (!g_pass->read_ids.test(id)) {
            g_pass->read_ids.set(id);
            schedule_request(kReportPause);
            return;
        }
        std::int32_t value = 0;
        get_usage_value_by_buf(ctx->device->elements(), *bound_element(row, ReportType::feature),
                               value, g_pass->reports[id]);
        // The event logic runs here and may end the connection, and with it this pass.
        update_status_value(*ups, *ctx, row, ReportType::feature, value);
        if (pass_alive(generation)) {
            ++g_pass->next;
        }
    }
    if (pass_alive(generation)) {
        finish_pass();
    }
}

}  // namespace

void start_feature_polling(ups_device* driver) {
    stop_feature_polling();
    hid_ups_state().g_feature_report_timer_ref =
        daemon_loop().add_timer(kPollInterval, kPollInterval,
                                [driver] { ontimer_polling_feature_report_callback(driver); });
}

void stop_feature_polling() {
    SourceId& timer = hid_ups_state().g_feature_report_timer_ref;
    if (timer != kNoSource) {
        daemon_loop().remove(timer);
        timer = kNoSource;
    }
    if (g_pass) {
        daemon_loop().remove(g_pass->pending);
        g_pass.reset();
    }
}

void ontimer_polling_feature_report_callback(ups_device* driver) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !ctx->connected || g_pass) {
        return;
    }
    if (ctx->device_fail) {
        // A read or write that failed earlier: reconnecting is the way back.
        onstatus_updated(valmon::FIELD_COMM_LOST, 0, 1);
        return;
    }
    hid_ups_state().g_notice_feature_report = false;
    g_pass.emplace();
    g_pass->driver = driver;
    g_pass->generation = ++g_pass_generation;
    g_pass->rows = polled_rows();
    advance_pass(g_pass->generation);
}

bool hid_ups_polling_pass_running() {
    return g_pass.has_value();
}

}  // namespace valmond
