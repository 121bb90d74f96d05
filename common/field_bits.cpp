/*
 * Keeps availability bitmaps as plain byte spans, with bit n in byte n / 8 under the mask 1 << (n
 * % 8). For example, id 10 is byte 1, mask 4. Any bit past the span is read as clear and is
 * skipped on write. The status wrappers also reject ids outside 0..15.
 */
#include "common/field_bits.h"

#include <algorithm>

#include "common/field_id.h"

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

namespace {

bool is_status_id(int id) {
    // A negative id is rejected here, before the cast to size_t would turn it into a huge index.
    return id >= 0 && id < static_cast<int>(kStatusFieldCount);
}

}  // namespace

bool is_status_field_avail(std::span<const std::uint8_t, 2> bytes, int id) {
    return is_status_id(id) && is_field_avail(bytes, static_cast<std::size_t>(id));
}

void set_status_field_avail(std::span<std::uint8_t, 2> bytes, int id) {
    if (is_status_id(id)) {
        set_field_avail(bytes, static_cast<std::size_t>(id));
    }
}

void clr_status_field_avail(std::span<std::uint8_t, 2> bytes, int id) {
    if (is_status_id(id)) {
        clr_field_avail(bytes, static_cast<std::size_t>(id));
    }
}

}  // namespace valmon
