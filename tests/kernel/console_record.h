#pragma once

#include <map>
#include <string>
#include <string_view>

// The guest's results reach the host on its serial console, mixed with whatever else the guest
// prints there: each result is a named record between marker lines.
namespace valmon::kernel_test {

// The record as the guest prints it; `body` gets a final newline when it lacks one.
std::string record_text(std::string_view name, std::string_view body);

// Prints the record on standard output at once (the guest's console).
void print_record(std::string_view name, std::string_view body);

// Every whole record in the console's output, by name, with the bodies' lines ended by "\n"
// alone (a serial console ends lines with "\r\n").
std::map<std::string, std::string> records_in(std::string_view console);

}  // namespace valmon::kernel_test
