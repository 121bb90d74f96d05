/*
 * Splits request texts into key/value lines, either skipping (read_body_lines) or truncating
 * (fetch_key_value) keys and values that exceed the field size.
 */
#include "daemon/src/protocol_lines.h"

namespace valmond {
namespace {

// Keeps at most field_size - 1 characters, the room left beside a terminator: 64 keeps 63. A
// field_size of 0 keeps nothing instead of wrapping the unsigned subtraction.
std::string_view cut(std::string_view text, std::size_t field_size) {
    const std::size_t room = field_size == 0 ? 0 : field_size - 1;
    return text.substr(0, room);
}

}  // namespace

std::vector<body_line> read_body_lines(std::string_view text) {
    std::vector<body_line> lines;
    bool name_seen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline; then the rest is taken whole and the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        // The first non-empty line is taken as the name, even after blank lines.
        if (!name_seen) {
            name_seen = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        body_line parsed;
        parsed.key = line.substr(0, eq);
        if (eq != std::string_view::npos) {
            parsed.value = line.substr(eq + 1);
            parsed.has_value = true;
        }
        // The limit is checked after the split, so key and value may each hold up to 63
        // characters.
        if (parsed.key.size() > kLineFieldMax || parsed.value.size() > kLineFieldMax) {
            continue;
        }
        lines.push_back(parsed);
    }
    return lines;
}

bool fetch_key_value(std::string_view line, std::string& key, std::string& value,
                     std::size_t value_size) {
    if (line.empty()) {
        return false;
    }
    const std::size_t eq = line.find('=');
    key = cut(line.substr(0, eq), kLineFieldSize);
    if (eq != std::string_view::npos) {
        value = cut(line.substr(eq + 1), value_size);
    }
    return true;
}

}  // namespace valmond
