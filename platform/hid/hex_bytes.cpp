/*
 * Converts between byte vectors and text of hex digit pairs. The parser reads one digit at a time
 * and holds the first digit of a pair until the second arrives, so whitespace may fall even inside
 * a pair. The formatter writes the reverse, with no separators.
 */
#include "platform/hid/hex_bytes.h"

namespace valmon::hid {
namespace {

// -1 marks a character that is not a hex digit, which makes parse_hex_bytes give up.
int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair still waiting for its second, or -1 when none is waiting; "a 5"
    // gives 0xa * 16 + 5 = 0xa5.
    int high = -1;
    for (const char c : text) {
        if (is_space(c)) {
            continue;
        }
        const int v = digit_value(c);
        if (v < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // A digit left over means an odd count: "abc" yields nothing, not 0xab.
    if (high >= 0) {
        return std::nullopt;
    }
    return bytes;
}

std::string format_hex_bytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High nibble first: 0x3c becomes "3" then "c".
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace valmon::hid
