// The protocol's per-request work: the STATUS reply for a UPS that reports everything, the push
// of one changed value, and a request from the bytes read to the reply queued.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/field_id.h"
#include "common/message_framing.h"
#include "common/ups_record.h"
#include "daemon/src/config.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/status_response.h"
#include "daemon/src/ups_data.h"

namespace {

void set_text(valmon::ups_text& field, std::string_view text) {
    field.fill('\0');
    std::copy_n(text.data(), std::min(text.size(), field.size() - 1), field.data());
}

// A communicating UPS with every field available and a value in each, as the complete
// simulated UPS gives them.
void connect_full_ups() {
    using namespace valmond;
    ups_data = valmon::ups_record{};
    status_property_changed.reset();
    valmon::ups_status& s = ups_data.status;
    s.comm_lost = false;
    s.state = valmon::UPS_STATE_NORMAL;
    s.util_present = true;
    s.util_volt = 230000;
    s.util_freq = 50000;
    s.output_volt = 230000;
    s.output_freq = 50000;
    s.percent_load = 25000;
    s.remain_runtime = 1800;
    s.batt_capacity = 100;
    s.pwr_condition = 1;
    for (int id = 0; id < 16; ++id) {
        valmon::set_status_avail(s, id);
    }
    valmon::ups_property& p = ups_data.property;
    set_text(p.model_name, "SIMUPS 1500");
    set_text(p.product_name, "SIMUPS 1500");
    set_text(p.firmware_num, "SIM-FW 2.10");
    p.batt_volt = 27200;
    p.output_ratting_watt = 900000;
    p.apparent_power = 1500000;
    p.input_ratting_volt = 230000;
    p.low_volt_transfer = 170000;
    p.high_volt_transfer = 280000;
    p.last_diagnostic_result = 1;
    p.last_diagnostic_date = 1797189492;
    p.last_power_event = 1;
    p.last_power_event_date = 1797100000;
    p.last_power_event_during = 42;
    p.volt_sensitivity = 1;
    for (int id = 16; id < static_cast<int>(valmon::kFieldCount); ++id) {
        valmon::set_property_avail(p, id);
    }
}

void BM_StatusReply(benchmark::State& state) {
    connect_full_ups();
    std::string response;
    for (auto _ : state) {
        response.clear();
        valmond::get_status_response(response, valmond::MODE_REPLY);
        benchmark::DoNotOptimize(response.data());
    }
    state.counters["bytes"] = static_cast<double>(response.size());
}
BENCHMARK(BM_StatusReply);

// What an input report that changed one value costs to tell the clients.
void BM_StatusPushOneChange(benchmark::State& state) {
    connect_full_ups();
    std::string response;
    for (auto _ : state) {
        response.clear();
        valmond::set_status_property_changed(valmon::FIELD_BATT_CHARGING);
        valmond::get_status_response(response, valmond::MODE_PUSH);
        benchmark::DoNotOptimize(response.data());
    }
    state.counters["bytes"] = static_cast<double>(response.size());
}
BENCHMARK(BM_StatusPushOneChange);

// As a client's read is handled: the bytes go to its framer, each whole message is dispatched
// and its reply appended to the client's queue, which the send then empties.
void request_round(benchmark::State& state, std::string_view request) {
    valmond::set_alone_mode(false);
    valmond::setting_init(valmond::daemon_setting);
    connect_full_ups();
    valmon::MessageFramer framer{valmon::kMaxRequestSize};
    std::string message;
    std::string response;
    bool answered = true;
    for (auto _ : state) {
        framer.append(request);
        while (framer.next(message) == valmon::MessageFramer::Result::kMessage) {
            answered = valmond::ipc_process_request(message, response, false) && answered;
        }
        benchmark::DoNotOptimize(response.data());
        response.clear();
    }
    if (!answered) {
        state.SkipWithError("a request was not answered");
    }
}

void BM_Request_Status(benchmark::State& state) {
    request_round(state, "STATUS\n\n");
}
BENCHMARK(BM_Request_Status);

void BM_Request_Config(benchmark::State& state) {
    request_round(state, "CONFIG\n\n");
}
BENCHMARK(BM_Request_Config);

void BM_Request_Version(benchmark::State& state) {
    request_round(state, "VERSION\nclient_version=1.1.1\n\n");
}
BENCHMARK(BM_Request_Version);

}  // namespace
