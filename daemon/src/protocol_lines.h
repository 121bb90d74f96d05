#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valmond {

// Keys and values of body lines are held in fields of this size, terminator included.
inline constexpr std::size_t kLineFieldSize = 64;
inline constexpr std::size_t kLineFieldMax = kLineFieldSize - 1;

// One body line of a request: key=value, or a bare key.
struct body_line {
    std::string_view key;
    std::string_view value;
    bool has_value{false};  // the line held "="
};

// The body lines of a request as SETUP and VERSION read them: the name line and empty lines
// are dropped, a line is split at its first "=", and a line whose key or value is longer than
// kLineFieldMax is skipped whole. The views point into `text`.
std::vector<body_line> read_body_lines(std::string_view text);

// Splits one line as ENERGY reads it: unlike read_body_lines, an over-long key or value is cut,
// not skipped. Without "=" the whole line is the key and `value` is left alone. False for an
// empty line, which changes nothing.
bool fetch_key_value(std::string_view line, std::string& key, std::string& value,
                     std::size_t value_size = kLineFieldSize);

}  // namespace valmond
