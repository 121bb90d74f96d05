/*
 * Walks a report descriptor item by item and turns each Input, Output, Feature and Collection main
 * item into flat Element records that point to their enclosing collection by index. Along the way
 * it keeps the global state with a push/pop stack, the pending local usages, and a stack of open
 * collections. run reads each item and dispatches it by type to the main, global or local handler.
 * It stops at the first refusal, with a message naming that item's byte offset. Bit offsets are
 * kept per report type and report id, so fields of the same report continue where the previous one
 * left off, even across collections.
 */
#include "platform/hid/descriptor_parser.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hid/descriptor_item.h"
#include "platform/hid/usage_list.h"

namespace valmon::hid {

namespace {

// One of kMaxReportBytes is the report id byte, so data may use the rest: (4096 - 1) * 8 = 32760
// bits.
constexpr std::uint64_t kMaxReportDataBits = (kMaxReportBytes - 1) * 8;

// These values are the high nibble of the prefix, which is what read_descriptor_item stores in
// tag.
enum MainTag : std::uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};

enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kLogicalMinimum = 0x1,
    kLogicalMaximum = 0x2,
    kPhysicalMinimum = 0x3,
    kPhysicalMaximum = 0x4,
    kUnitExponent = 0x5,
    kUnit = 0x6,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : std::uint8_t {
    kUsage = 0x0,
    kUsageMinimum = 0x1,
    kUsageMaximum = 0x2,
    kDelimiter = 0xA,
};

// A maximum as the bytes give it. Whether it is signed depends on its minimum, which may come
// later, so it is read only when a main item uses it.
struct RawMaximum {
    DescriptorItem item;

    std::int64_t read(std::int64_t minimum) const {
        // Devices write 0..255 as "25 FF"; only a negative minimum makes the maximum signed.
        return minimum >= 0 ? std::int64_t{item.data} : std::int64_t{item.signed_data()};
    }
};

// The globals in effect for the next main item. Push copies the whole struct and Pop restores it,
// including the maximums in their unread form.
struct GlobalState {
    std::uint16_t usage_page{0};
    std::int32_t logical_minimum{0};
    RawMaximum logical_maximum;
    std::int32_t physical_minimum{0};
    RawMaximum physical_maximum;
    std::int32_t unit_exponent{0};
    std::uint32_t unit{0};
    std::uint32_t report_size{0};
    std::uint32_t report_count{0};
    std::uint8_t report_id{0};
};

// 0..15 is the signed nibble the HID tables define (0x0E is -2); larger data is an ordinary
// signed number, as some devices write it.
std::int32_t read_unit_exponent(const DescriptorItem& item) {
    // Data 0x0E lies in the nibble range and is at least 8, so it gives 14 - 16 = -2. Data FFFE in
    // two bytes falls through to signed_data and gives -2 as well.
    if (item.data <= 0xF) {
        return item.data >= 0x8 ? static_cast<std::int32_t>(item.data) - 16
                                : static_cast<std::int32_t>(item.data);
    }
    return item.signed_data();
}

// State builds up across items, and run moves elements_ out at the end, so one instance parses one
// descriptor.
class DescriptorParser {
public:
    Result<std::vector<Element>> run(std::span<const std::uint8_t> descriptor) {
        // This bound also bounds the loop. Every item is at least one byte long, so at most 4096
        // items are read.
        if (descriptor.size() > kMaxDescriptorSize) {
            return Result<std::vector<Element>>::failure(
                "descriptor longer than " + std::to_string(kMaxDescriptorSize) + " bytes");
        }
        std::size_t offset = 0;
        while (offset < descriptor.size()) {
            Result<DescriptorItem> item = read_descriptor_item(descriptor, offset);
            if (!item) {
                return Result<std::vector<Element>>::failure(item.error());
            }
            // apply has already put its message in error_ through fail before it returns false.
            if (!apply(item.value())) {
                return Result<std::vector<Element>>::failure(error_);
            }
            // length is at least 1 for short items and 3 for long ones, so offset always grows and
            // the loop ends.
            offset += item.value().length;
        }
        // Unbalanced Collection items are refused even when every field parsed.
        if (!collections_.empty()) {
            return Result<std::vector<Element>>::failure("collection not closed at end");
        }
        return Result<std::vector<Element>>::success(std::move(elements_));
    }

private:
    bool fail(std::string_view what, const DescriptorItem& item) {
        error_ = std::string(what) + " at byte " + std::to_string(item.offset);
        return false;
    }

    // Reserved and long items are accepted and ignored, so they never stop the parse.
    bool apply(const DescriptorItem& item) {
        switch (item.type) {
            case ItemType::main:
                return apply_main(item);
            case ItemType::global:
                return apply_global(item);
            case ItemType::local:
                return apply_local(item);
            case ItemType::reserved:
            case ItemType::long_item:
                break;
        }
        return true;
    }

    bool apply_main(const DescriptorItem& item) {
        bool accepted = true;
        switch (item.tag) {
            case kInput:
                accepted = add_fields(ReportType::input, item);
                break;
            case kOutput:
                accepted = add_fields(ReportType::output, item);
                break;
            case kFeature:
                accepted = add_fields(ReportType::feature, item);
                break;
            case kCollection:
                accepted = open_collection(item);
                break;
            case kEndCollection:
                accepted = close_collection(item);
                break;
            // Other main tags are accepted without effect, but they still clear the pending usages
            // below.
            default:
                break;
        }
        // Local items describe only the main item that follows them.
        usages_.clear();
        return accepted;
    }

    bool apply_global(const DescriptorItem& item) {
        switch (item.tag) {
            case kUsagePage:
                // The usage page is 16 bits; a larger value in a 4-byte item is refused rather
                // than cut off.
                if (item.data > 0xFFFF) {
                    return fail("usage page out of range", item);
                }
                globals_.usage_page = static_cast<std::uint16_t>(item.data);
                break;
            // Minimums are sign-extended at once. Maximums stay raw until a main item reads them
            // against the minimum then in effect.
            case kLogicalMinimum:
                globals_.logical_minimum = item.signed_data();
                break;
            case kLogicalMaximum:
                globals_.logical_maximum = RawMaximum{item};
                break;
            case kPhysicalMinimum:
                globals_.physical_minimum = item.signed_data();
                break;
            case kPhysicalMaximum:
                globals_.physical_maximum = RawMaximum{item};
                break;
            case kUnitExponent:
                globals_.unit_exponent = read_unit_exponent(item);
                break;
            case kUnit:
                globals_.unit = item.data;
                break;
            case kReportSize:
                globals_.report_size = item.data;
                break;
            case kReportId:
                // 0 is the id that fields get when no Report ID item has been seen, so an explicit
                // 0 is refused. Ids above 255 cannot fit the one report id byte.
                if (item.data == 0 || item.data > 0xFF) {
                    return fail("report id out of range", item);
                }
                globals_.report_id = static_cast<std::uint8_t>(item.data);
                break;
            case kReportCount:
                globals_.report_count = item.data;
                break;
            case kPush:
                // Bounds the number of GlobalState copies kept in pushed_.
                if (pushed_.size() >= kMaxPushDepth) {
                    return fail("push too deep", item);
                }
                pushed_.push_back(globals_);
                break;
            case kPop:
                if (pushed_.empty()) {
                    return fail("pop without push", item);
                }
                // Pop restores every global, including the report id and the raw maximums.
                globals_ = pushed_.back();
                pushed_.pop_back();
                break;
            default:
                break;
        }
        return true;
    }

    bool apply_local(const DescriptorItem& item) {
        UsageList::Refusal refusal;
        switch (item.tag) {
            case kUsage:
                usages_.add_usage(item, globals_.usage_page);
                break;
            case kUsageMinimum:
                refusal = usages_.set_minimum(item, globals_.usage_page);
                break;
            case kUsageMaximum:
                refusal = usages_.set_maximum(item, globals_.usage_page);
                break;
            case kDelimiter:
                refusal = usages_.delimiter(item);
                break;
            default:
                // Designator and string indexes name nothing a field needs.
                break;
        }
        // fail stores the message together with the item's offset and returns false; otherwise the
        // item is accepted.
        return refusal ? fail(*refusal, item) : true;
    }

    // A collection is itself an element, so it counts toward kMaxElements. Its index goes onto
    // collections_, and every element until its End Collection names it as parent.
    bool open_collection(const DescriptorItem& item) {
        // Pending usages are finished against the current usage page first, and any refusal from
        // UsageList stops the parse.
        if (const auto refusal = usages_.finish(globals_.usage_page)) {
            return fail(*refusal, item);
        }
        if (collections_.size() >= kMaxCollectionDepth) {
            return fail("collections nested too deep", item);
        }
        // Only one-byte collection types are accepted before the cast to CollectionType.
        if (item.data > 0xFF) {
            return fail("collection type out of range", item);
        }
        Element e;
        e.kind = ElementKind::collection;
        e.collection_type = static_cast<CollectionType>(item.data);
        // Only the first pending usage names the collection. With none, the usage page and usage
        // keep Element's defaults.
        const std::vector<Usage> usage = usages_.first(1);
        if (!usage.empty()) {
            e.usage_page = usage[0].page;
            e.usage = usage[0].id;
        }
        e.parent = current_parent();
        if (!append(e, item)) {
            return false;
        }
        // append has just pushed e, so size() - 1 is its index.
        collections_.push_back(elements_.size() - 1);
        return true;
    }

    bool close_collection(const DescriptorItem& item) {
        if (collections_.empty()) {
            return fail("end collection without collection", item);
        }
        // Closing leaves elements_ alone, since the collection element already sits where it was
        // opened.
        collections_.pop_back();
        return true;
    }

    bool add_fields(ReportType type, const DescriptorItem& item) {
        if (const auto refusal = usages_.finish(globals_.usage_page)) {
            return fail(*refusal, item);
        }
        // This is computed in 64 bits, so no product of two 32-bit globals can overflow. For
        // example, size 8 and count 3 give 24 bits.
        const std::uint64_t bits = std::uint64_t{globals_.report_size} * globals_.report_count;
        // Zero bits add nothing and advance no offset, though apply_main still clears the pending
        // usages.
        if (bits == 0) {
            return true;
        }
        // This is a reference: advancing it moves the running offset of this report type and id,
        // which later main items of the same report continue from.
        std::uint32_t& offset = offsets_[static_cast<std::size_t>(type)][globals_.report_id];
        // offset never exceeds 32760, so the sum cannot wrap. For example, at offset 32752 another
        // 16 bits are refused.
        if (offset + bits > kMaxReportDataBits) {
            return fail("report longer than " + std::to_string(kMaxReportBytes) + " bytes", item);
        }

        // item.data is the main item's flag word, which is tested below for kVariable.
        Element field = field_template(element_kind(type), item.data);
        field.bit_offset = offset;
        offset += static_cast<std::uint32_t>(bits);

        const std::uint64_t usage_count = usages_.count();
        if (!field.has(kVariable) || usage_count == 0) {
            // Padding, or an array whose items hold indexes into its usages: one element.
            const std::vector<Usage> usage = usages_.first(1);
            field.report_count = globals_.report_count;
            if (!usage.empty()) {
                field.usage_page = usage[0].page;
                field.usage = usage[0].id;
            }
            return append(field, item);
        }

        // n is capped by the report count, so no element lies beyond the item's bits. Three usages
        // with count 5 give elements of 1, 1 and 3 items. Five usages with count 3 give three
        // elements of 1 each, and the extra usages go unused.
        const std::uint32_t n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(usage_count, globals_.report_count));
        // Checked for the whole item first, so a large variable item is refused before any of its
        // elements are appended.
        if (elements_.size() + n > kMaxElements) {
            return fail("more than " + std::to_string(kMaxElements) + " elements", item);
        }
        const std::vector<Usage> usages = usages_.first(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            field.usage_page = usages[i].page;
            field.usage = usages[i].id;
            // The last usage stands for every item left.
            field.report_count = i + 1 == n ? globals_.report_count - i : 1;
            if (!append(field, item)) {
                return false;
            }
            // Each element starts report_size bits after the previous one, inside the bits
            // reserved at the item's offset.
            field.bit_offset += globals_.report_size;
        }
        return true;
    }

    // The maximums are read here against the minimums in effect now. Minimum 0 with maximum byte
    // FF gives 255, while minimum -1 with FF gives -1.
    Element field_template(ElementKind kind, std::uint32_t flags) const {
        Element e;
        e.kind = kind;
        e.parent = current_parent();
        e.report_id = globals_.report_id;
        e.report_size = globals_.report_size;
        e.logical_minimum = globals_.logical_minimum;
        e.logical_maximum = globals_.logical_maximum.read(globals_.logical_minimum);
        e.physical_minimum = globals_.physical_minimum;
        e.physical_maximum = globals_.physical_maximum.read(globals_.physical_minimum);
        e.unit = globals_.unit;
        e.unit_exponent = globals_.unit_exponent;
        e.flags = flags;
        return e;
    }

    // The innermost open collection, or none at top level.
    std::optional<std::size_t> current_parent() const {
        if (collections_.empty()) {
            return std::nullopt;
        }
        return collections_.back();
    }

    // Every element passes through here, so elements_ never holds more than kMaxElements.
    bool append(const Element& e, const DescriptorItem& item) {
        if (elements_.size() >= kMaxElements) {
            return fail("more than " + std::to_string(kMaxElements) + " elements", item);
        }
        elements_.push_back(e);
        return true;
    }

    // Globals persist across main items; only usages_ is cleared after each one.
    GlobalState globals_;
    std::vector<GlobalState> pushed_;
    UsageList usages_;
    std::vector<std::size_t> collections_;  // indexes of the open collections, outermost first
    std::vector<Element> elements_;
    // Next free data bit of each report, by report type and report id.
    std::array<std::array<std::uint32_t, 256>, kReportTypeCount> offsets_{};
    std::string error_;
};

}  // namespace

// Each call gets a fresh parser, because the parser's state runs across the whole descriptor.
Result<std::vector<Element>> parse_report_descriptor(std::span<const std::uint8_t> descriptor) {
    return DescriptorParser{}.run(descriptor);
}

}  // namespace valmon::hid
