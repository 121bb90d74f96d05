/*
 * Escapes and unescapes a hook script by scanning left to right, testing longer patterns first.
 * For example, "^^\n" escapes as "^^^^" for the "^^", then "^\n" for the newline, giving
 * "^^^^^\n". Unescaping that gives "^^" and then "\n", which is the original text. Every escaped
 * newline follows a "^", so no two newlines ever end up next to each other.
 */
#include "common/caret_escape.h"

namespace valmon {

void add_escape_char(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("^^")) {
            out += "^^^^";
            pos += 2;
        } else if (rest.starts_with("^\n")) {
            out += "^^\n";
            pos += 2;
        } else if (rest.front() == '\n') {
            out += "^\n";
            pos += 1;
        } else {
            out += rest.front();
            pos += 1;
        }
    }
}

void remove_escape_char(std::string_view escaped, std::string& out) {
    out.reserve(out.size() + escaped.size());
    std::size_t pos = 0;
    while (pos < escaped.size()) {
        const std::string_view rest = escaped.substr(pos);
        if (rest.starts_with("^^^^")) {
            out += "^^";
            pos += 4;
        } else if (rest.starts_with("^^\n")) {
            out += "^\n";
            pos += 3;
        } else if (rest.starts_with("^\n")) {
            out += '\n';
            pos += 2;
        } else {
            out += rest.front();
            pos += 1;
        }
    }
}

}  // namespace valmon
