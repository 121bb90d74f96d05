/*
 * Builds and parses the named records the guest prints on its console. record_text frames a body
 * between a begin line and an end line that carry the record's name, and print_record writes that
 * frame to standard output and flushes it at once. records_in scans a console capture line by line
 * and recovers each complete record's body by its name.
 */
#include "tests/kernel/console_record.h"

#include <iostream>

namespace valmon::kernel_test {
namespace {

constexpr std::string_view kBegin = "kernel-test: begin ";
constexpr std::string_view kEnd = "kernel-test: end ";

}  // namespace

std::string record_text(std::string_view name, std::string_view body) {
    std::string text = std::string{kBegin} + std::string{name} + "\n" + std::string{body};
    // The end marker needs a line of its own. For example, name "x" and body "a=1" give
    // "kernel-test: begin x\na=1\nkernel-test: end x\n".
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    return text + std::string{kEnd} + std::string{name} + "\n";
}

void print_record(std::string_view name, std::string_view body) {
    std::cout << record_text(name, body) << std::flush;
}

std::map<std::string, std::string> records_in(std::string_view console) {
    std::map<std::string, std::string> records;
    std::string name;
    std::string body;
    bool inside = false;
    while (!console.empty()) {
        const std::size_t end = console.find('\n');
        std::string_view line = console.substr(0, end);
        // When no newline is left, the rest of the text is the last line and is consumed whole, so
        // the loop ends.
        console.remove_prefix(end == std::string_view::npos ? console.size() : end + 1);
        while (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A new begin line drops any unfinished record. A record cut off before its end line is
        // never returned, and a later record with the same name replaces the earlier one.
        if (line.starts_with(kBegin)) {
            name = line.substr(kBegin.size());
            body.clear();
            inside = true;
        } else if (inside && line == std::string{kEnd} + name) {
            records[name] = body;
            inside = false;
        } else if (inside) {
            body.append(line).append("\n");
        }
    }
    return records;
}

}  // namespace valmon::kernel_test
