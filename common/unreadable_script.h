#pragma once

#include <optional>
#include <string>
#include <string_view>

// A SCRIPT_GET reply whose hook script the daemon could not read whole carries, in the escaped
// script's place, the two lines "error_id=0" and "reason=" with why. Escaping puts "^" before
// every newline of a script, so no script is ever sent as these lines, and a window that knows
// nothing of them cannot take them for a script either.
namespace valmon {

enum class script_unreadable {
    too_large,    // over the daemon's read limit
    not_regular,  // a FIFO, a directory or another non-regular file at the script's path
    nul_byte,     // text cannot carry it
    read_error,
};

// Appends those lines, without a newline after the last.
void append_unreadable_script(script_unreadable why, std::string& out);
// Why the body of a SCRIPT_GET reply (between its name line and its empty line) says the script
// could not be read; nullopt for an escaped script and for anything else.
std::optional<script_unreadable> unreadable_script(std::string_view body);

}  // namespace valmon
