#pragma once

#include <ctime>

#include "daemon/src/watthour_history.h"
#include "daemon/src/watthour_query.h"

// Watt-hour sampling: while the UPS communicates, the power drawn is sampled once a minute and
// each clock hour's energy is stored into the yearly history.
namespace valmond {

// TIMER_WATT's callout: takes one sample; at a change of hour it stores the running period and
// pushes ENERGY_PUSH instead, and the next tick begins the next period.
void ontimer_watt_polling_callback();
// Ends the running period now and adds its energy to the history: each sample counts for the
// minute after it, the last one only for the time since it was taken. Nothing in alone mode or
// when no period runs; the samples are dropped once stored, whether or not the write succeeded.
void store_watthour();
// The time of the first sample of the running (or last stored) period.
const std::tm& get_previous_watthour_date();
// No period running; for the monitoring reset and tests.
void reset_watt_sampling();

}  // namespace valmond
