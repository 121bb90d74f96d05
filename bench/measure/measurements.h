#pragma once

#include <chrono>
#include <string>

// The figures scripts/measure-daemon takes from a running daemon through its user socket. Each
// prints "name value" lines on standard output and returns the process's exit status.
namespace valmon::measure {

// Asks STATUS until it says state=0 (the UPS communicates) or the time runs out.
int wait_connected(const std::string& socket, std::chrono::seconds limit);
// STATUS round trips per second, each of `clients` connections with one request in flight.
int status_rate(const std::string& socket, int clients, std::chrono::seconds window);
// Percentiles of one client's STATUS round trips, one request a millisecond.
int status_latency(const std::string& socket, std::chrono::seconds window);
// From a command to upssim that sends a changed input report to the STATUS_PUSH that carries
// the change, over `events` changes: the mains failing and returning, and the charging flag.
int push_latency(const std::string& socket, const std::string& upssim_commands, int events);
// STATUS round trips, one client asking every 10 ms, while a UPS that answers every request
// `delay` late is set up (from its plugging in to state=0, `limit` at most) and then polled for
// `window`. It makes upssim slow, unplugs the UPS and waits for the daemon to lose it first,
// and makes upssim prompt again at the end.
int slow_ups_latency(const std::string& socket, const std::string& upssim_commands,
                     std::chrono::milliseconds delay, std::chrono::seconds limit,
                     std::chrono::seconds window);

}  // namespace valmon::measure
