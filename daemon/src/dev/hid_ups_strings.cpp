#include "daemon/src/dev/hid_ups_strings.h"

#include <array>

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
std::uint16_t listed_language(valmon::hid::DeviceTransport& transport) {
    std::array<std::uint8_t, valmon::hid::kStringDescriptorLength> list{};
    const valmon::hid::IoResult result = valmon::hid::read_string_descriptor(transport, 0, list, 0);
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

bool read_string(valmon::hid::DeviceTransport& transport, std::int64_t index,
                 string_descriptor& descriptor) {
    return valmon::hid::read_string_descriptor(transport, index, descriptor, 0) ||
           valmon::hid::read_string_descriptor(transport, index, descriptor,
                                               listed_language(transport));
}

std::int32_t get_string_property_by_vaue(const set_up_readings& readings, int row, char* text,
                                         std::size_t size) {
    const auto read = readings.strings.find(row);
    if (read == readings.strings.end()) {
        return 0;
    }
    return decode_string_descriptor(read->second, text, size);
}

}  // namespace valmond
