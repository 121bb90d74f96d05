/*
 * Builds USB string descriptors. UTF-8 text is decoded strictly, one code point at a time, and
 * turned into UTF-16 code units, with surrogate pairs above 0xFFFF. The unit count is checked
 * against the limit, and the result is written out as a length byte, the type byte, then each unit
 * little-endian. language_descriptor returns a fixed four-byte descriptor.
 */
#include "platform/hid/string_descriptor.h"

namespace valmon::hid {
namespace {

constexpr std::uint8_t kStringDescriptorType = 3;

// The next code point of UTF-8 `text` at `pos`, moving `pos` past it; nothing when malformed.
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& pos) {
    // The caller guarantees pos < size; an ASCII lead byte is a whole code point.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t minimum = 0;
    // The lead byte fixes how many continuation bytes follow and the smallest value that length
    // may encode, so overlong forms fail: C0 80 decodes to 0, which is below 0x80.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < extra; ++i) {
        if (pos >= text.size()) {
            return std::nullopt;
        }
        const auto c = static_cast<unsigned char>(text[pos++]);
        if ((c & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Surrogate code points and values beyond 0x10FFFF are also refused.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    return cp;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_string_descriptor(std::string_view text) {
    std::vector<std::uint16_t> units;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = next_code_point(text, pos);
        if (!cp) {
            return std::nullopt;
        }
        // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D from the top ten bits and 0xDE00
        // from the low ten.
        if (*cp >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((*cp - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(*cp));
        }
    }
    // The limit counts code units, so each character above 0xFFFF uses two of them; 126 units give
    // a length byte of 254.
    if (units.size() > kMaxStringCodeUnits) {
        return std::nullopt;
    }
    // Example: "A" gives 04 03 41 00, and empty text gives just 02 03.
    std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(2 + 2 * units.size()),
                                         kStringDescriptorType};
    for (const std::uint16_t u : units) {
        descriptor.push_back(static_cast<std::uint8_t>(u & 0xFF));
        descriptor.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return descriptor;
}

std::vector<std::uint8_t> language_descriptor() {
    // Language id 0x0409, sent low byte first.
    return {4, kStringDescriptorType, 0x09, 0x04};
}

}  // namespace valmon::hid
