/*
 * Maps a three-word command line onto one setting and value. The scope and name are looked up in a
 * fixed table, and the number is checked against that row's inclusive range. Any other count of
 * words, an unknown pair or a bad number gives nullopt.
 */
#include "tools/pmset/pmset_request.h"

#include <array>
#include <charconv>

namespace valmon::pmset {
namespace {

struct command_row {
    std::string_view scope;
    std::string_view name;
    setting what;
    std::int32_t min;
    std::int32_t max;
};

constexpr std::int32_t kNoMax = INT32_MAX;

// A minimum of -1 lets the thresholds take -1, which disables them. autorestart accepts only 0 or
// 1, and hibernatemode starts at 0.
constexpr std::array<command_row, 5> kCommands{{
    {"-u", "autorestart", setting::autorestart, 0, 1},
    {"-a", "hibernatemode", setting::hibernatemode, 0, kNoMax},
    {"-u", "haltafter", setting::haltafter, -1, kNoMax},
    {"-u", "haltremain", setting::haltremain, -1, kNoMax},
    {"-u", "haltlevel", setting::haltlevel, -1, kNoMax},
}};

// The whole text must be one decimal number.
std::optional<std::int32_t> parse_number(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is not a digit. For "40x" ptr points at 'x' and
    // the text is rejected. "99999999999" gives result_out_of_range.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<request> parse_request(std::span<const std::string_view> args) {
    if (args.size() != 3) {
        return std::nullopt;
    }
    for (const command_row& row : kCommands) {
        // A name given with the wrong scope, as in "-a haltlevel", matches no row and ends in
        // nullopt.
        if (args[0] != row.scope || args[1] != row.name) {
            continue;
        }
        const auto value = parse_number(args[2]);
        if (!value || *value < row.min || *value > row.max) {
            return std::nullopt;
        }
        return request{row.what, *value};
    }
    return std::nullopt;
}

}  // namespace valmon::pmset
