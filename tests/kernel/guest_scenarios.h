#pragma once

#include <string>
#include <vector>

// What the guest runs against the gadget's UPS. Each scenario prints its results on standard
// output (the console) as records for the host to check.
namespace valmon::kernel_test {

// Per profile: the daemon in alone mode and its STATUS once connected.
void run_alone_scenario(const std::vector<std::string>& profiles);

// The daemon as the service with a client connected: the writes at connection, the mains
// failing, the UPS unplugged and plugged back (found through udevd's events).
void run_service_scenario(const std::string& profile);

// The daemon as the service with a UPS that answers every request late, then with one that never
// answers a report: whether it is connected, and the longest wait for STATUS meanwhile.
void run_late_scenario(const std::string& profile);

}  // namespace valmon::kernel_test
