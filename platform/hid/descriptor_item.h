#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hid/result.h"

namespace valmon::hid {

enum class ItemType : std::uint8_t { main = 0, global = 1, local = 2, reserved = 3, long_item = 4 };

// One item of a report descriptor, as the bytes give it, not yet interpreted.
struct DescriptorItem {
    ItemType type{ItemType::main};
    std::uint8_t tag{0};
    std::uint8_t data_size{0};  // 0, 1, 2 or 4 bytes for short items
    std::uint32_t data{0};      // little-endian, zero-extended; 0 for long items
    std::size_t offset{0};      // of the prefix byte
    std::size_t length{0};      // prefix and data

    // The data read as a two's-complement number of its own size.
    std::int32_t signed_data() const;
};

// The item that starts at `offset`; a failure when the descriptor ends inside it.
Result<DescriptorItem> read_descriptor_item(std::span<const std::uint8_t> descriptor,
                                            std::size_t offset);

}  // namespace valmon::hid
