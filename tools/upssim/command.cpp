/*
 * Turns one line of simulator input into a Command. words_of splits the line on blanks, and
 * parse_command picks a parser by the first word. Each verb's parser checks its own word count and
 * ranges and reports errors as usage messages. Every number goes through parse_integer.
 */
#include "tools/upssim/command.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace valmon::upssim {
namespace {

using Parsed = hid::Result<Command>;

// '\r' counts as a blank so that lines ending in CRLF parse; the newline itself is already gone.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks separate words, and leading or trailing blanks are dropped. For example, "  set a
// 1\r" gives set, a and 1; a blank line gives no words.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_space(line[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && !is_space(line[pos])) {
            ++pos;
        }
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

// Decimal with an optional minus sign, or hexadecimal with 0x.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    // The sign is removed before the 0x check, so "-0x10" gives -16.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    int base = 10;
    // Needs more than two characters. "0x" alone stays base 10: from_chars reads the 0, stops at
    // x, and the end check rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // text.empty() rejects "" and "-". The bound accepts magnitudes up to 2^32 inclusive, so
    // values run from -4294967296 to 4294967296.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        magnitude > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    // A magnitude of at most 2^32 fits in int64, so the cast and the negation keep the value.
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

Parsed parse_set(const std::vector<std::string_view>& words) {
    // Exactly three words: the verb, the path and the value.
    if (words.size() != 3) {
        return Parsed::failure("usage: set PATH VALUE");
    }
    auto path = hid::parse_usage_path(words[1]);
    if (!path) {
        return Parsed::failure("set: " + path.error());
    }
    const auto value = parse_integer(words[2]);
    if (!value) {
        return Parsed::failure("set: \"" + std::string(words[2]) + "\" is not an integer");
    }
    return Parsed::success(
        Command{.kind = CommandKind::set, .path = std::move(path).value(), .value = *value});
}

Parsed parse_input(const std::vector<std::string_view>& words) {
    // A wrong word count gives nullopt as well, so it gets the same usage message as a bad or
    // out-of-range id.
    const auto id = words.size() == 2 ? parse_integer(words[1]) : std::nullopt;
    if (!id || *id < 0 || *id > 255) {
        return Parsed::failure("usage: input ID (a report id from 0 to 255)");
    }
    return Parsed::success(
        Command{.kind = CommandKind::input, .report_id = static_cast<std::uint8_t>(*id)});
}

// failsetups N, failstrings N, failwrites N.
Parsed parse_count(const std::vector<std::string_view>& words, CommandKind kind) {
    // The upper limit keeps the value within int for the count field; the same holds for slow's
    // 600000.
    const auto count = words.size() == 2 ? parse_integer(words[1]) : std::nullopt;
    if (!count || *count < 0 || *count > 1000000) {
        return Parsed::failure("usage: " + std::string(words[0]) +
                               " N (a count from 0 to 1000000)");
    }
    return Parsed::success(Command{.kind = kind, .count = static_cast<int>(*count)});
}

// slow N: as long as a test could want a UPS to hold back a reply, far beyond the bus's limit.
Parsed parse_slow(const std::vector<std::string_view>& words) {
    const auto delay = words.size() == 2 ? parse_integer(words[1]) : std::nullopt;
    if (!delay || *delay < 0 || *delay > 600000) {
        return Parsed::failure("usage: slow N (milliseconds from 0 to 600000)");
    }
    // slow has no field of its own and puts its milliseconds in count.
    return Parsed::success(Command{.kind = CommandKind::slow, .count = static_cast<int>(*delay)});
}

}  // namespace

// Uses the same blank set as parse_command, so a line is blank exactly when it would fail as
// "empty command".
bool is_blank(std::string_view line) {
    return words_of(line).empty();
}

hid::Result<Command> parse_command(std::string_view line) {
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty()) {
        return Parsed::failure("empty command");
    }
    const std::string_view verb = words[0];
    if (verb == "set") {
        return parse_set(words);
    }
    if (verb == "input") {
        return parse_input(words);
    }
    if (verb == "failsetups") {
        return parse_count(words, CommandKind::failsetups);
    }
    if (verb == "failstrings") {
        return parse_count(words, CommandKind::failstrings);
    }
    if (verb == "failwrites") {
        return parse_count(words, CommandKind::failwrites);
    }
    if (verb == "slow") {
        return parse_slow(words);
    }
    // The verbs without arguments match only when they stand alone; with extra words they fall
    // through to the usage error below.
    const bool alone = words.size() == 1;
    if (verb == "unplug" && alone) {
        return Parsed::success(Command{.kind = CommandKind::unplug});
    }
    if (verb == "plug" && alone) {
        return Parsed::success(Command{.kind = CommandKind::plug});
    }
    if (verb == "quit" && alone) {
        return Parsed::success(Command{.kind = CommandKind::quit});
    }
    if (verb == "empty" && alone) {
        return Parsed::success(Command{.kind = CommandKind::empty});
    }
    if (verb == "fail" && alone) {
        return Parsed::success(Command{.kind = CommandKind::fail});
    }
    if (verb == "silent" && alone) {
        return Parsed::success(Command{.kind = CommandKind::silent});
    }
    if (verb == "answer" && alone) {
        return Parsed::success(Command{.kind = CommandKind::answer});
    }
    if (verb == "unplug" || verb == "plug" || verb == "quit" || verb == "empty" || verb == "fail" ||
        verb == "silent" || verb == "answer") {
        return Parsed::failure("usage: " + std::string(verb) + " (no arguments)");
    }
    // Also reached by a verb in the wrong case, since the comparisons are exact.
    return Parsed::failure(
        "unknown command \"" + std::string(verb) +
        "\" (set, input, empty, fail, failsetups, failstrings, failwrites, silent, "
        "answer, slow, unplug, plug, quit)");
}

}  // namespace valmon::upssim
