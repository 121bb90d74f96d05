#pragma once

#include <string>
#include <string_view>

// The hook script travels inside a protocol message, which ends at its first empty line, so it
// is sent with "^" as an escape character and never holds two newlines in a row. The daemon and
// the application share these two functions.
namespace valmon {

// Appends the escaped form of `text`: "^^" becomes "^^^^", "^" and a newline become "^^" and
// the newline, any other newline becomes "^" and the newline.
void add_escape_char(std::string_view text, std::string& out);
// Appends the text that `escaped` stands for; the reverse of add_escape_char.
void remove_escape_char(std::string_view escaped, std::string& out);

}  // namespace valmon
