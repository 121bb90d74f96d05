#include "daemon/src/watthour.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/local_time.h"
#include "daemon/src/log.h"
#include "daemon/src/protocol.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/ups_data.h"

namespace valmond {
namespace {

using valmon::runloop::MonoTime;

std::int64_t g_watt_history = 0;  // sum of the running period's samples, in W
int g_watt_record_times = 0;      // samples in the running period; 0: none runs
std::tm g_previous_date{};
MonoTime g_last_sample_time{};  // on the loop's clock

constexpr double kSampleMinutes = 1.0;  // each sample stands for the minute after it

// Rating in mW, load in percent x 1000. In 64 bits: a large UPS at full load overflows 32.
std::int64_t sample_watts(const valmon::ups_property& property, const valmon::ups_status& status) {
    const std::int64_t rating_watts = property.output_ratting_watt / 1000;
    return rating_watts * status.percent_load / 100000;
}

// The period is one clock hour of one day: the date counts too, so a sleep or a clock change
// that lands on the same hour of another day does not add to the old day's cell.
bool same_period(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour;
}

MonoTime loop_now() {
    const auto* loop = daemon_loop_or_null();
    return loop != nullptr ? loop->clock().now() : std::chrono::steady_clock::now();
}

// The share of its minute that the last sample has covered by now: a stop soon after a sample
// must not count the whole minute.
double last_sample_minutes() {
    const std::chrono::duration<double, std::ratio<60>> passed = loop_now() - g_last_sample_time;
    return std::clamp(passed.count(), 0.0, kSampleMinutes);
}

// Ends the running period; the last sample counts for `last_minutes` of a minute.
void store_period(double last_minutes) {
    if (is_alone_mode() || g_watt_record_times == 0) {
        return;
    }
    const std::int64_t average = g_watt_history / g_watt_record_times;
    const double minutes = (g_watt_record_times - 1) * kSampleMinutes + last_minutes;
    // Single precision, as the history has always been computed: 30 minutes at 405 W give 202.
    const float share_of_hour = static_cast<float>(minutes / 60.0);
    const auto watt_hours = static_cast<std::int64_t>(share_of_hour * static_cast<float>(average));
    if (!saveWattageHourPropertyList(g_previous_date, watt_hours)) {
        // The cached history keeps the hour; the next store that is written carries it.
        std::array<char, 64> message{};
        std::snprintf(message.data(), message.size(),
                      "\tstore_watthour - watthistory%04d.plist : false\n",
                      g_previous_date.tm_year + 1900);
        record_log(message.data());
    }
    g_watt_record_times = 0;
    g_watt_history = 0;
}

}  // namespace

void ontimer_watt_polling_callback() {
    const std::int64_t watts = sample_watts(ups_data.property, ups_data.status);
    const std::tm now = current_local_time();
    if (g_watt_record_times == 0) {
        g_previous_date = now;
    }
    if (same_period(now, g_previous_date)) {
        ++g_watt_record_times;
        g_watt_history += watts;
        g_last_sample_time = loop_now();
        return;
    }
    // A tick later: the last sample's minute is over.
    store_period(kSampleMinutes);
    onnotice_changed(NOTICE_ENERGY);
}

void store_watthour() {
    store_period(last_sample_minutes());
}

const std::tm& get_previous_watthour_date() {
    return g_previous_date;
}

void reset_watt_sampling() {
    g_watt_history = 0;
    g_watt_record_times = 0;
    g_previous_date = std::tm{};
    g_last_sample_time = MonoTime{};
}

}  // namespace valmond
