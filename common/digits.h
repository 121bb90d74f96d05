#pragma once

#include <algorithm>
#include <string_view>

namespace valmon {

// True when every character is an ASCII digit (and for the empty text).
inline bool is_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace valmon
