#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "daemon/src/dev/device.h"
#include "platform/hid/backend.h"
#include "platform/hid/device.h"
#include "platform/hid/device_manager.h"
#include "platform/hid/sleeper.h"
#include "platform/runloop/run_loop.h"

// The USB HID UPS driver's own state: its context (the driver's private data) and the values
// shared by all its parts, with the seams through which tests give it devices and time.
namespace valmond {

inline constexpr std::size_t kMaxCandidates = 20;

// Test results as the Test usage reports them; 6 until the UPS says otherwise.
inline constexpr std::int32_t kNoDiagnosticResult = 6;

struct hid_ups_context {
    // Devices are named by the HID layer's stable id, which outlives a pointer's meaning.
    valmon::hid::DeviceId current_device;
    // Candidates of the current attempt; a slot is emptied when its device is not a UPS.
    std::array<valmon::hid::DeviceId, kMaxCandidates> device_list{};
    std::int32_t device_count{0};
    std::unique_ptr<valmon::hid::DeviceManager> manager;
    // The device connected, or the UPS most recently reported by the plug-in callback (the
    // first candidate of the next attempt).
    std::shared_ptr<valmon::hid::Device> device;
    bool device_fail{false};     // an I/O operation on the UPS failed
    bool device_removed{false};  // unplugged: cleanup must not close it
    bool connected{false};       // initialised; callbacks and poll are running
    // A connection attempt is on its way: its candidates are opened and read off the loop.
    bool connecting{false};
    std::uint64_t attempt{0};                  // names the attempt on its way; its answers carry it
    std::array<bool, kMaxCandidates> tried{};  // the candidates the attempt has tried
    bool answering_by_return{false};           // the attempt may still end inside hid_ups_connect
    // The device whose set-up failed last, since the last connection: the last candidate.
    valmon::hid::DeviceId failed_device;
    // The connected UPS's maker's ids, product and serial, as read at its initialisation.
    std::string identity;
    // Writes asked of the UPS so far, and the number of the latest one it refused or left
    // unanswered: a device answers in order, so once a later request is answered, a failed
    // write numbered above a mark is one asked after the mark.
    std::uint64_t writes_asked{0};
    std::uint64_t last_failed_write{0};
};

// Values every part of the driver shares; hid_ups_prepare resets them.
struct hid_ups_shared {
    std::int32_t g_diagnostic_result{kNoDiagnosticResult};
    std::int32_t g_max_feture_report_size{0};
    std::int32_t g_max_input_report_size{0};
    std::int32_t g_max_output_report_size{0};
    std::int32_t g_err_retry{0};
    bool g_notice_feature_report{false};
    valmon::runloop::SourceId g_feature_report_timer_ref{valmon::runloop::kNoSource};
};

hid_ups_shared& hid_ups_state();
void reset_hid_ups_state();

// The context of the driver, or nullptr when it has none (before prepare, after done).
hid_ups_context* hid_ups_ctx(const ups_device* driver);

// Where devices come from: the backend this process uses, unless a test put a source of its own.
using hid_source_factory = std::function<std::unique_ptr<valmon::hid::DeviceSource>()>;
void hid_ups_set_source_factory(hid_source_factory factory);
// The pauses between report requests; the system's unless a test gives its own.
void hid_ups_set_sleeper(valmon::hid::Sleeper* sleeper);
// Back to the system's source and sleeper.
void hid_ups_reset_seams();

std::unique_ptr<valmon::hid::DeviceSource> hid_ups_make_source();
valmon::hid::Sleeper& hid_ups_sleeper();

}  // namespace valmond
