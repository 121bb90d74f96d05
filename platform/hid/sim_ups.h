#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/element.h"
#include "platform/hid/result.h"
#include "platform/hid/sim_profile.h"
#include "platform/hid/usage_path.h"

namespace valmon::hid {

// The state of a simulated UPS: its reports as the host would read them. It answers requests
// the way a device does; delivering them (in process or over a socket) is someone else's job.
class SimUps {
public:
    explicit SimUps(SimProfile profile) : profile_{std::move(profile)} {}

    const std::vector<std::uint8_t>& descriptor() const { return profile_.descriptor; }
    const DeviceProperties& properties() const { return profile_.properties; }
    std::span<const Element> elements() const { return profile_.elements; }

    // The report's bytes now, byte 0 its id; nothing when the descriptor has no such report.
    std::optional<std::vector<std::uint8_t>> report(ReportType type, std::uint8_t id) const;
    // The host writes a feature or output report: it must have the descriptor's length. The
    // device then holds those bytes.
    bool write_report(ReportType type, std::span<const std::uint8_t> report);
    // Sets the logical value of every input and feature field at `path`.
    Result<std::size_t> set_value(const UsagePath& path, std::int64_t value);

    // A control-in request: only GET_DESCRIPTOR of a string is answered, cut to the buffer.
    IoResult control_in(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> buffer) const;

private:
    SimProfile profile_;
};

}  // namespace valmon::hid
