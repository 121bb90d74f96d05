#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace valmon::hid {

// Report types numbered as the driver numbers them.
enum class ReportType : std::uint8_t { input = 0, output = 1, feature = 2 };
inline constexpr std::size_t kReportTypeCount = 3;

enum class ElementKind : std::uint8_t { input, output, feature, collection };

constexpr ElementKind element_kind(ReportType type) {
    switch (type) {
        case ReportType::input:
            return ElementKind::input;
        case ReportType::output:
            return ElementKind::output;
        case ReportType::feature:
            break;
    }
    return ElementKind::feature;
}

// The Collection item's data byte. Vendor-defined types (0x80..0xFF) are kept as their number.
enum class CollectionType : std::uint8_t {
    physical = 0x00,
    application = 0x01,
    logical = 0x02,
    report = 0x03,
    named_array = 0x04,
    usage_switch = 0x05,
    usage_modifier = 0x06,
};

// Bits of an Input, Output or Feature item's data, as the descriptor gives them.
enum ElementFlag : std::uint32_t {
    kConstant = 1u << 0,  // clear: data
    kVariable = 1u << 1,  // clear: array
    kRelative = 1u << 2,
    kWrap = 1u << 3,
    kNonLinear = 1u << 4,
    kNoPreferredState = 1u << 5,
    kNullState = 1u << 6,
    kVolatile = 1u << 7,  // output and feature items only
    kBufferedBytes = 1u << 8,
};

// One element of a device, in descriptor order: a field of an input, output or feature report,
// or a collection. Padding is an element too (usage 0:0), so that the widths of a report's
// elements, summed in order, give each one's position.
struct Element {
    ElementKind kind{ElementKind::input};
    CollectionType collection_type{CollectionType::physical};  // collections only
    std::uint16_t usage_page{0};
    std::uint16_t usage{0};
    // Index of the enclosing collection in the element list; none for top-level collections and
    // for items outside every collection.
    std::optional<std::size_t> parent;

    // The rest describes report fields; it stays zero for collections.
    std::uint8_t report_id{0};  // 0 when the descriptor declares no report ids
    // First bit of the field, counted from the least significant bit of the report's first data
    // byte, which is buffer byte 1: byte 0 of every report buffer holds the report id, also when
    // the id is 0.
    std::uint32_t bit_offset{0};
    std::uint32_t report_size{0};   // bits per item
    std::uint32_t report_count{0};  // items; the field is report_size * report_count bits wide
    std::int64_t logical_minimum{0};
    std::int64_t logical_maximum{0};
    std::int64_t physical_minimum{0};  // 0/0 when the descriptor gives no physical range
    std::int64_t physical_maximum{0};
    std::uint32_t unit{0};
    std::int32_t unit_exponent{0};
    std::uint32_t flags{0};  // ElementFlag bits

    std::uint64_t bit_width() const { return std::uint64_t{report_size} * report_count; }
    bool is_collection() const { return kind == ElementKind::collection; }
    bool has(ElementFlag flag) const { return (flags & flag) != 0; }
    // The report type of a field; collections have none.
    std::optional<ReportType> report_type() const;

    friend bool operator==(const Element&, const Element&) = default;
};

inline std::optional<ReportType> Element::report_type() const {
    switch (kind) {
        case ElementKind::input:
            return ReportType::input;
        case ElementKind::output:
            return ReportType::output;
        case ElementKind::feature:
            return ReportType::feature;
        case ElementKind::collection:
            break;
    }
    return std::nullopt;
}

}  // namespace valmon::hid
