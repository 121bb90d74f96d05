/*
 * Maps each unreadable-script reason to its name in both directions: writing puts the fixed head
 * lines and then the name, and reading accepts only that head followed by exactly one known name.
 */
#include "common/unreadable_script.h"

#include <array>
#include <utility>

namespace valmon {

namespace {

constexpr std::string_view kHead = "error_id=0\nreason=";

constexpr std::array<std::pair<script_unreadable, std::string_view>, 4> kReasons{{
    {script_unreadable::too_large, "too_large"},
    {script_unreadable::not_regular, "not_regular"},
    {script_unreadable::nul_byte, "nul_byte"},
    {script_unreadable::read_error, "read_error"},
}};

}  // namespace

void append_unreadable_script(script_unreadable why, std::string& out) {
    // A reason missing from kReasons appends nothing.
    for (const auto& [reason, name] : kReasons) {
        if (reason == why) {
            out.append(kHead).append(name);
        }
    }
}

std::optional<script_unreadable> unreadable_script(std::string_view body) {
    if (!body.starts_with(kHead)) {
        return std::nullopt;
    }
    body.remove_prefix(kHead.size());
    // The rest must equal a name exactly, so a trailing newline or a further line gives nullopt.
    for (const auto& [reason, name] : kReasons) {
        if (body == name) {
            return reason;
        }
    }
    return std::nullopt;
}

}  // namespace valmon
