#pragma once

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

// Applies a SETUP request's body lines in order, hands the touched shutdown thresholds to pmset,
// stores the configuration file (service mode) and answers with one error code. The result is
// the outcome of the last recognised line, and false when a threshold request failed.
bool get_setup_result(std::string& request, std::string& response);

}  // namespace valmond
