#include "common/field_bits.h"

#include <algorithm>

namespace valmon {

void reset_field_avail(std::span<std::uint8_t> bytes) {
    std::ranges::fill(bytes, 0);
}

bool is_field_avail(std::span<const std::uint8_t> bytes, std::size_t n) {
    return n / 8 < bytes.size() && (bytes[n / 8] & (1u << (n % 8))) != 0;
}

void set_field_avail(std::span<std::uint8_t> bytes, std::size_t n) {
    if (n / 8 < bytes.size()) {
        bytes[n / 8] = static_cast<std::uint8_t>(bytes[n / 8] | (1u << (n % 8)));
    }
}

void clr_field_avail(std::span<std::uint8_t> bytes, std::size_t n) {
    if (n / 8 < bytes.size()) {
        bytes[n / 8] = static_cast<std::uint8_t>(bytes[n / 8] & ~(1u << (n % 8)));
    }
}

}  // namespace valmon
