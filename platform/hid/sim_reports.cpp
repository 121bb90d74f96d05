/*
 * Keeps the byte image a simulated device holds for each report. blank_reports sizes each report
 * with report_size and writes its id into byte 0. set_field_values finds the fields at a usage
 * path and encodes one value into every one of them.
 */
#include "platform/hid/sim_reports.h"

#include <string>

#include "platform/hid/report_size.h"
#include "platform/hid/value_codec.h"

namespace valmon::hid {

SimReports blank_reports(std::span<const Element> elements) {
    SimReports reports;
    for (const Element& e : elements) {
        const auto type = e.report_type();
        // Elements without a report type are skipped, and only the first element of a report
        // creates its buffer; report_size already spans all of that report's elements.
        if (!type || reports.contains({*type, e.report_id})) {
            continue;
        }
        std::vector<std::uint8_t> bytes(report_size(elements, *type, e.report_id), 0);
        bytes[0] = e.report_id;
        reports.emplace(SimReportKey{*type, e.report_id}, std::move(bytes));
    }
    return reports;
}

Result<std::size_t> set_field_values(std::span<const Element> elements, SimReports& reports,
                                     const UsagePath& path, std::int64_t value) {
    const std::vector<std::size_t> fields = fields_at_path(elements, path);
    if (fields.empty()) {
        return Result<std::size_t>::failure("no input or feature element at " +
                                            format_usage_path(path));
    }
    // Every field is checked before any is written, so a value too wide for one field leaves all
    // reports unchanged.
    for (const std::size_t i : fields) {
        if (!value_fits(elements[i], value)) {
            return Result<std::size_t>::failure(std::to_string(value) + " does not fit the " +
                                                std::to_string(elements[i].bit_width()) +
                                                "-bit element at " + format_usage_path(path));
        }
    }
    for (const std::size_t i : fields) {
        const Element& e = elements[i];
        auto it = reports.find({*e.report_type(), e.report_id});
        // A report missing from the map is skipped, and the returned count is still the number of
        // fields found.
        if (it != reports.end()) {
            insert_value(it->second, e, value);
        }
    }
    return Result<std::size_t>::success(fields.size());
}

}  // namespace valmon::hid
