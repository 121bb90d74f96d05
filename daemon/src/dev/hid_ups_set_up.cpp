/*
 * Turns the usage table's binding into a plan of USB reads for a UPS's set-up, and carries that
 * plan out against the device. plan_set_up runs first and copies the device's elements, so
 * gather_set_up works only on the plan and its transport. gather_set_up reads the reports that
 * hold string indexes, then fetches each string those indexes name, then clears the reports and
 * reads every value report again. The results go into set_up_readings, and ok is set only when the
 * last read succeeds. report_reader pauses before each request and keeps one retry count across
 * all of its reads.
 */
#include "daemon/src/dev/hid_ups_set_up.h"

#include <algorithm>

#include "daemon/src/dev/hid_ups_report.h"
#include "daemon/src/dev/hid_ups_strings.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "platform/hid/report_size.h"
#include "platform/hid/value_codec.h"

namespace valmond {
namespace {

using valmon::hid::IoError;
using valmon::hid::IoResult;
using valmon::hid::ReportType;

// Adds the id only if it is not already there, so the list keeps the order of first appearance.
void add_once(std::vector<std::uint8_t>& ids, std::uint8_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

// Reads one report after the pause, retrying while the budget lasts; none after no answer.
class report_reader {
public:
    report_reader(const set_up_plan& plan, valmon::hid::DeviceTransport& transport,
                  set_up_readings& readings)
        : plan_{plan}, transport_{transport}, readings_{readings} {}

    // The retry count is reset only by a success, so each report gets its own kMaxReportRetries
    // retries. A timeout ends the read at once. In both failure cases the error is left in
    // readings and false is returned.
    bool read(std::uint8_t id) {
        plan_.sleeper->sleep(kReportPause);
        for (;;) {
            // The buffer starts with the report id, and it is cut to the length the device
            // reported, never longer than the buffer.
            std::vector<std::uint8_t> buffer(plan_.report_length, 0);
            buffer[0] = id;
            const IoResult result = transport_.get_report(ReportType::feature, id, buffer);
            if (result) {
                buffer.resize(std::min(result.length(), buffer.size()));
                readings_.reports[id] = std::move(buffer);
                retries_ = 0;
                return true;
            }
            if (result.error() == IoError::timed_out || retries_ >= kMaxReportRetries) {
                readings_.error = result.error();
                return false;
            }
            ++retries_;
            plan_.sleeper->sleep(kRetryPause);
        }
    }

private:
    const set_up_plan& plan_;
    valmon::hid::DeviceTransport& transport_;
    set_up_readings& readings_;
    std::int32_t retries_{0};
};

// The string index the element holds in the report read; 0 when there is none.
std::int64_t string_index(const set_up_plan& plan, const set_up_readings& readings,
                          std::size_t element) {
    // Indexes the plan's copy of the elements, so the worker never touches the device's list.
    const valmon::hid::Element& e = plan.elements[element];
    const auto report = readings.reports.find(e.report_id);
    if (report == readings.reports.end()) {
        return 0;
    }
    // A short report is padded with zeros up to the declared feature report size, so that
    // extract_value can reach an element that lies past the bytes actually returned.
    std::vector<std::uint8_t> bytes = report->second;
    bytes.resize(std::max(bytes.size(), valmon::hid::report_size(plan.elements, ReportType::feature,
                                                                 e.report_id)),
                 0);
    const auto value = valmon::hid::extract_value(bytes, e);
    // The low 32 bits, as the layer's value is read.
    return value ? static_cast<std::int32_t>(*value) : 0;
}

}  // namespace

// Must run once the binding exists, because row_element and bound_element both read it.
set_up_plan plan_set_up(const hid_ups_context& ctx) {
    set_up_plan plan;
    plan.elements.assign(ctx.device->elements().begin(), ctx.device->elements().end());
    plan.report_length = make_report_buffer(ReportType::feature).size();
    plan.sleeper = &hid_ups_sleeper();
    // The vendor's own firmware index wins over iSerialNumber; the serial names the unit.
    for (const int row : {ROW_IPRODUCT, ROW_FIRMWARE_INDEX, ROW_ISERIAL_NUMBER}) {
        const valmon::hid::Element* element = row_element(ctx, row, ReportType::feature);
        if (element != nullptr) {
            add_once(plan.index_reports, element->report_id);
            plan.string_rows.emplace_back(row, *bound_element(row, ReportType::feature));
        }
    }
    // Covers every row, the string rows included, so the reports holding string indexes are also
    // in value_reports.
    for (int row = 0; row < kUsageRowCount; ++row) {
        if (const valmon::hid::Element* element = row_element(ctx, row, ReportType::feature)) {
            add_once(plan.value_reports, element->report_id);
        }
    }
    return plan;
}

// Returns early with ok false on the first report that cannot be read.
void gather_set_up(const set_up_plan& plan, valmon::hid::DeviceTransport& transport,
                   set_up_readings& readings) {
    report_reader reader{plan, transport, readings};
    for (const std::uint8_t id : plan.index_reports) {
        // If an index report fails, no strings are read and readings.error holds the cause.
        if (!reader.read(id)) {
            return;
        }
    }
    for (const auto& [row, element] : plan.string_rows) {
        const std::int64_t index = string_index(plan, readings, element);
        // Index 0 is the language table, not a text.
        string_descriptor text{};
        // A string that cannot be read is skipped and its row stays absent; it does not stop the
        // gathering.
        if (index != 0 && read_string(transport, index, text)) {
            readings.strings[row] = text;
        }
    }
    // The strings' reports are read again with the rest: the first reading is of one moment.
    readings.reports.clear();
    // ok is left false if any value report fails, even though the strings are already stored.
    for (const std::uint8_t id : plan.value_reports) {
        if (!reader.read(id)) {
            return;
        }
    }
    readings.ok = true;
}

}  // namespace valmond
