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
void read_everything(const valmond::watt_history& history) {
    history.date();
    history.version();
    for (int month = -1; month <= 13; ++month) {
        for (int day = -1; day <= 32; ++day) {
            const auto cells = history.cells(month, day);
            require(!cells || cells->size() == valmond::watt_cell_count(kYear, month, day));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<valmon::plist::Plist> tree = valmon::plist::from_xml(text);
    std::optional<valmond::watt_history> history = valmond::parse_watt_history(kYear, text);
    require(history.has_value() == (tree && tree->node().is_dict()));
    if (!history) {
        return 0;
    }
    // The arrays taken out of the tree give back the document the tree itself would write, and
    // the text written directly is the one the tree's writer gives.
    require(valmon::plist::to_xml(history->to_plist().node()) ==
            valmon::plist::to_xml(tree->node()));
    require(history->to_xml() == valmon::plist::to_xml(tree->node()));
    read_everything(*history);

    // A store into whatever was loaded lands in a well-formed array, and survives a rewrite.
    const auto hour = history->add(2, 28, 23, 405);
    const auto day = history->add(2, 0, 27, 405);
    const auto month = history->add(0, 0, 1, 405);
    require(hour && day && month);
    require(!history->add(2, 29, 0, 1));
    require(!history->add(2, 0, 28, 1));

    const std::string written = history->to_xml();
    require(written == valmon::plist::to_xml(history->to_plist().node()));
    const std::optional<valmond::watt_history> reread = valmond::parse_watt_history(kYear, written);
    require(reread.has_value());
    read_everything(*reread);
    const auto days = reread->cells(2, 0);
    require(days && (*days)[27] == *day);
    const auto hours = reread->cells(2, 28);
    require(hours && (*hours)[23] == *hour);
    require(reread->to_xml() == written);
    return 0;
}
