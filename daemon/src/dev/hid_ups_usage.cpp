/*
 * Binds each row of usage_values to the device's elements by walking each element's chain of
 * parent collections, keeping one element index per report type. The bindings and a map from
 * feature report id to its elements live in file-level globals, so they describe only the last
 * device passed to init_usage_values. The queries all go through bound_element, and they return
 * empty results until init runs or after clear_usage_values.
 */
#include "daemon/src/dev/hid_ups_usage.h"

#include <map>

namespace valmond {
namespace {

using valmon::hid::Element;
using valmon::hid::ReportType;

struct uvalue_binding {
    std::optional<std::size_t> input_element;
    std::optional<std::size_t> output_element;
    std::optional<std::size_t> feature_element;

    // Any type that is neither input nor output falls to the feature slot.
    std::optional<std::size_t>& slot(ReportType type) {
        switch (type) {
            case ReportType::input:
                return input_element;
            case ReportType::output:
                return output_element;
            case ReportType::feature:
                break;
        }
        return feature_element;
    }
};

std::array<uvalue_binding, usage_values.size()> g_bindings;
// Report id -> its feature elements, in the order the layer lists them.
std::map<std::uint8_t, std::vector<std::size_t>> g_reports_dict_ref;

// Guards every lookup into the fixed table; a row out of range reads as unbound.
bool valid_row(int row) {
    return row >= 0 && row < kUsageRowCount;
}

}  // namespace

// Starts at the element and follows parent links, one path pair per level. For the capacity row,
// an element with usage 0x85:0x66 whose parent is 0x84:0x24 and whose grandparent is 0x84:0x04
// matches. A path whose first pair is (0, 0) matches nothing.
bool usage_path_matches(std::span<const Element> elements, std::size_t element,
                        const usage_path& path) {
    std::optional<std::size_t> at = element;
    int compared = 0;
    for (const usage_pair& pair : path) {
        if (pair.page == 0 && pair.usage == 0) {
            break;
        }
        if (!at || *at >= elements.size()) {
            // The chain of parents ended first; what was compared all matched.
            return compared > 0;
        }
        const Element& e = elements[*at];
        if (e.usage_page != pair.page || e.usage != pair.usage) {
            return false;
        }
        ++compared;
        at = e.parent;
    }
    return compared > 0;
}

bool init_usage_values(std::span<const Element> elements) {
    if (elements.empty()) {
        return false;
    }
    // Bindings belong to one device: a device tried before this one leaves none behind.
    clear_usage_values();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Elements that have no report type are never bound or listed.
        const auto type = elements[i].report_type();
        if (!type) {
            continue;
        }
        for (int row = 0; row < kUsageRowCount; ++row) {
            std::optional<std::size_t>& slot =
                g_bindings[static_cast<std::size_t>(row)].slot(*type);
            // A slot is filled only while it is empty, so the first matching element of each type
            // wins.
            if (!slot && usage_path_matches(elements, i, usage_values[row].path)) {
                slot = i;
            }
        }
        if (*type == ReportType::feature) {
            // Every feature element is listed under its report id, bound to a row or not.
            g_reports_dict_ref[elements[i].report_id].push_back(i);
        }
    }
    return true;
}

void clear_usage_values() {
    g_bindings = {};
    g_reports_dict_ref.clear();
}

std::optional<std::size_t> bound_element(int row, ReportType type) {
    if (!valid_row(row)) {
        return std::nullopt;
    }
    return g_bindings[static_cast<std::size_t>(row)].slot(type);
}

bool has_input_type_uvalue(int row) {
    return bound_element(row, ReportType::input).has_value();
}

bool has_feature_type_uvalue(int row) {
    return bound_element(row, ReportType::feature).has_value();
}

bool is_uvalue_available(int row) {
    return has_input_type_uvalue(row) || has_feature_type_uvalue(row);
}

bool is_polled_uvalue(int row) {
    return has_feature_type_uvalue(row) && !has_input_type_uvalue(row);
}

bool is_status_uvalue(int row) {
    return valid_row(row) && usage_values[row].kind == uvalue_kind::status;
}

// Every kind other than status counts, the string-index rows among them; a row out of range is
// neither.
bool is_property_uvalue(int row) {
    return valid_row(row) && usage_values[row].kind != uvalue_kind::status;
}

// The pointer stays valid only until the next clear_usage_values or init_usage_values.
const std::vector<std::size_t>* report_feature_elements(std::uint8_t report_id) {
    const auto it = g_reports_dict_ref.find(report_id);
    return it == g_reports_dict_ref.end() ? nullptr : &it->second;
}

}  // namespace valmond
