#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/hidraw_sysfs.h"
#include "platform/hid/result.h"
#include "platform/runloop/unique_fd.h"

namespace valmon::hid {

// A USB HID device through its hidraw node, with control requests through usbfs.
class HidrawTransport final : public DeviceTransport {
public:
    HidrawTransport(HidrawNode node, std::vector<std::uint8_t> descriptor);

    std::vector<std::uint8_t> report_descriptor() const override { return descriptor_; }
    DeviceProperties properties() const override;

    IoResult open() override;
    void close() override {
        fd_.reset();
        overrun_ = false;
    }
    bool is_open() const override { return fd_.valid(); }

    IoResult get_report(ReportType type, std::uint8_t report_id,
                        std::span<std::uint8_t> buffer) override;
    IoResult set_report(ReportType type, std::span<const std::uint8_t> report) override;

    int input_fd() const override { return fd_.get(); }
    IoResult read_input_report(std::span<std::uint8_t> buffer) override;

    IoResult control_in(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> buffer) override;

    void set_answer_limit(std::optional<std::chrono::milliseconds> limit) override {
        limit_ = limit;
    }

private:
    // An ioctl's return value and its errno.
    struct IoctlAnswer {
        int length;
        int error;
    };
    static IoctlAnswer ask_now(int fd, unsigned long command, std::vector<std::uint8_t>& request);
    IoctlAnswer ask_within(std::chrono::milliseconds limit, unsigned long command,
                           std::vector<std::uint8_t>& request);
    // A request that ran out of its limit may still be on its way: the requests after it would
    // queue behind it and run out too, so they fail at once until the device is closed.
    IoResult noted(IoResult result);
    IoResult set_feature(std::span<const std::uint8_t> report);
    IoResult write_output(std::span<const std::uint8_t> report);

    HidrawNode node_;
    std::vector<std::uint8_t> descriptor_;
    bool numbered_;  // the descriptor gives report ids
    runloop::UniqueFd fd_;
    std::optional<std::chrono::milliseconds> limit_;
    bool overrun_{false};
};

// The transport of hidraw node `name` (as "hidraw0") under `root` ("/" on a real machine),
// closed, with its USB properties and report descriptor read. Fails for a node that is not on
// USB or whose attributes are unreadable.
Result<std::unique_ptr<DeviceTransport>> make_hidraw_transport(const std::filesystem::path& root,
                                                               std::string_view name);

}  // namespace valmon::hid
