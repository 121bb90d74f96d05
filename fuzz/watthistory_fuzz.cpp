#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "daemon/src/watthour_document.h"
#include "platform/plist/plist.h"

namespace {

constexpr int kYear = 2025;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every array read is whole and of its calendar length, or absent.
void read_everything(valmon::plist::Node history) {
    valmond::watt_history_date(history);
    for (int month = 0; month <= 13; ++month) {
        for (int day = 0; day <= 32; ++day) {
            const auto cells = valmond::read_watt_cells(history, kYear, month, day);
            require(!cells || cells->size() == valmond::watt_cell_count(kYear, month, day));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<valmon::plist::Plist> history = valmond::parse_watt_history(text);
    if (!history) {
        return 0;
    }
    const valmon::plist::Node root = history->node();
    read_everything(root);

    // A store into whatever was loaded lands in a well-formed array, and survives a rewrite.
    const auto hour = valmond::add_watt_cell(root, kYear, 2, 28, 23, 405);
    const auto day = valmond::add_watt_cell(root, kYear, 2, 0, 27, 405);
    const auto month = valmond::add_watt_cell(root, kYear, 0, 0, 1, 405);
    require(hour && day && month);
    require(!valmond::add_watt_cell(root, kYear, 2, 29, 0, 1));
    require(!valmond::add_watt_cell(root, kYear, 2, 0, 28, 1));

    const std::optional<valmon::plist::Plist> reread =
        valmond::parse_watt_history(valmon::plist::to_xml(root));
    require(reread.has_value());
    read_everything(reread->node());
    const auto days = valmond::read_watt_cells(reread->node(), kYear, 2, 0);
    require(days && (*days)[27] == *day);
    const auto hours = valmond::read_watt_cells(reread->node(), kYear, 2, 28);
    require(hours && (*hours)[23] == *hour);
    return 0;
}
