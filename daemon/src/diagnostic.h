#pragma once

#include <cstdint>

// Battery self-test tracking: a test is followed from its start (or from the command that asked
// for it) until a final result is known, which is kept with its date.
namespace valmond {

// Self-test results as the UPS reports them.
enum self_test_result : std::int32_t {
    DIAGNOSTIC_PASSED = 1,
    DIAGNOSTIC_WARNING = 2,
    DIAGNOSTIC_ERROR = 3,
    DIAGNOSTIC_ABORTED = 4,
    DIAGNOSTIC_IN_PROGRESS = 5,
    DIAGNOSTIC_NONE = 6,
};

// A test counts as a power event of its own.
inline constexpr std::int32_t POWER_EVENT_BATTERY_TEST = 7;

// The UPS accepted a test command: follow it.
void request_diagnostic();
// One evaluation of the UPS's current test result.
void monitor_diagnostic_result();
// Stores a final result with the current date.
void decide_diagnostic_result(std::int32_t result);
// No test followed or seen: part of the monitoring reset.
void reset_diagnostic_tracking();

}  // namespace valmond
