#include "daemon/src/dev/hid_ups_strings.h"

#include <array>

#include "daemon/src/dev/hid_ups_report.h"

namespace valmond {
namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr int kMinDescriptorLength = 3;
constexpr std::uint8_t kStringDescriptorType = 3;

// A newline or other control byte in a name would forge lines in the cache file and in replies.
char printable(std::uint8_t byte) {
    return byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
}

// The first language the device lists, or US English when it lists none or cannot say.
std::uint16_t listed_language(valmon::hid::Device& device) {
    std::array<std::uint8_t, valmon::hid::kStringDescriptorLength> list{};
    const valmon::hid::IoResult result = device.get_string_descriptor(0, list);
    constexpr std::size_t kFirstLanguageEnd = kHeaderBytes + 2;
    if (!result || result.length() < kFirstLanguageEnd || list[0] < kFirstLanguageEnd ||
        list[1] != kStringDescriptorType) {
        return valmon::hid::kEnglishUsLanguage;
    }
    return static_cast<std::uint16_t>(list[2] | list[3] << 8);
}

}  // namespace

std::int32_t decode_string_descriptor(std::span<const std::uint8_t> descriptor, char* text,
                                      std::size_t size) {
    if (descriptor.empty() || size == 0) {
        return 0;
    }
    // Signed, as the length byte is taken: 128 and more count as negative.
    const int length = static_cast<std::int8_t>(descriptor[0]);
    if (length < kMinDescriptorLength) {
        return 0;
    }
    std::int32_t count = 0;
    for (std::size_t at = kHeaderBytes;
         at < static_cast<std::size_t>(length) && at < descriptor.size() &&
         static_cast<std::size_t>(count) + 1 < size;
         at += 2) {
        text[count++] = printable(descriptor[at]);
    }
    return count;
}

std::int32_t get_string_property_by_vaue(hid_ups_context& ctx, int row, char* text,
                                         std::size_t size) {
    if (!ctx.device) {
        return 0;
    }
    std::int32_t index = 0;
    if (!get_usage_value(ctx, row, index, valmon::hid::ReportType::feature) || index == 0) {
        // Index 0 is the language table, not a text.
        return 0;
    }
    std::array<std::uint8_t, valmon::hid::kStringDescriptorLength> buffer{};
    // Language 0 first; a device that answers only in the languages it lists (as USB asks of
    // it) refuses that, so ask again in its first one.
    if (!ctx.device->get_string_descriptor(index, buffer) &&
        !ctx.device->get_string_descriptor(index, buffer, listed_language(*ctx.device))) {
        return 0;
    }
    return decode_string_descriptor(buffer, text, size);
}

}  // namespace valmond
