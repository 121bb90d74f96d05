#pragma once

#include <functional>
#include <optional>
#include <string>

namespace valmond {

// The one code of a SETUP reply.
enum setup_error_id : int {
    ERROR_ID_FAIL = 0,          // the last line's action failed, or there was no body line
    ERROR_ID_OK = 1,            // the last line's action succeeded
    ERROR_ID_UNSUPPORTED = 2,   // no alarm control (alarm) or no self-test (diagnostic)
    ERROR_ID_ON_BATTERY = 3,    // self-test not started: the UPS runs on battery
    ERROR_ID_TEST_RUNNING = 4,  // self-test not started: a test is in progress
    ERROR_ID_COMM_LOST = 5,     // alarm or self-test impossible: the UPS does not communicate
};

// Takes a reply that waited for the UPS, with the request's result; runs on the loop.
using later_reply = std::function<void(std::string reply, bool result)>;

// Applies a SETUP request's body lines in order, hands the touched shutdown thresholds to pmset,
// stores the configuration file (service mode) and answers with one error code. The result is
// the outcome of the last recognised line, false when a threshold request failed, and false when
// the UPS refused or left unanswered a write the request asked of it (an alarm the UPS did not
// take leaves the setting as it was).
// A request that asked the UPS for writes is answered once the UPS has answered them: through
// `later`, and nullopt is returned; a caller that passes none gets no reply then. Any other
// request is answered at once, its reply appended to `response`.
std::optional<bool> get_setup_result(std::string& request, std::string& response,
                                     later_reply later);

}  // namespace valmond
