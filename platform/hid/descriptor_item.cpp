/*
 * Decodes the one report-descriptor item that starts at a given byte offset into a DescriptorItem,
 * and refuses any item that would run past the end of the bytes. The caller reaches the next item
 * by adding the item's length. Short items pack data size, type and tag into their prefix byte.
 * Long items are recognised only so that they can be skipped.
 */
#include "platform/hid/descriptor_item.h"

#include <string>

namespace valmon::hid {

namespace {

constexpr std::uint8_t kLongItemPrefix = 0xFE;

std::string truncated_at(std::size_t offset) {
    return "truncated item at byte " + std::to_string(offset);
}

}  // namespace

std::int32_t DescriptorItem::signed_data() const {
    // Sign-extends by the item's own width. Data FF with size 1 gives -1, but with size 2 (00FF)
    // it gives 255. Size 0 gives 0.
    switch (data_size) {
        case 1:
            return static_cast<std::int8_t>(data);
        case 2:
            return static_cast<std::int16_t>(data);
        case 4:
            return static_cast<std::int32_t>(data);
        default:
            return 0;
    }
}

Result<DescriptorItem> read_descriptor_item(std::span<const std::uint8_t> descriptor,
                                            std::size_t offset) {
    if (offset >= descriptor.size()) {
        return Result<DescriptorItem>::failure(truncated_at(offset));
    }
    const std::size_t left = descriptor.size() - offset;
    const std::uint8_t prefix = descriptor[offset];
    DescriptorItem item;
    item.offset = offset;

    // A long item is the prefix, a length byte, a tag byte and that many data bytes. `left < 3` is
    // tested first so that `left - 3` cannot wrap. For example, FE 05 needs 8 bytes in all.
    if (prefix == kLongItemPrefix) {
        // Long items carry no meaning for any usage we know; they are skipped whole.
        if (left < 3 || left - 3 < descriptor[offset + 1]) {
            return Result<DescriptorItem>::failure(truncated_at(offset));
        }
        item.type = ItemType::long_item;
        item.tag = descriptor[offset + 2];
        item.length = 3 + std::size_t{descriptor[offset + 1]};
        return Result<DescriptorItem>::success(item);
    }

    // The low two bits of the prefix pick the data size, and code 3 means 4 bytes, not 3.
    static constexpr std::uint8_t kSizes[4] = {0, 1, 2, 4};
    item.data_size = kSizes[prefix & 0x03];
    item.type = static_cast<ItemType>((prefix >> 2) & 0x03);
    item.tag = static_cast<std::uint8_t>(prefix >> 4);
    // `left` is at least 1 here, since offset < size, so `left - 1` cannot wrap.
    if (left - 1 < item.data_size) {
        return Result<DescriptorItem>::failure(truncated_at(offset));
    }
    for (std::size_t i = 0; i < item.data_size; ++i) {
        // Bytes are little-endian: data 34 12 with size 2 gives 0x1234.
        item.data |= std::uint32_t{descriptor[offset + 1 + i]} << (8 * i);
    }
    item.length = 1 + std::size_t{item.data_size};
    return Result<DescriptorItem>::success(item);
}

}  // namespace valmon::hid
