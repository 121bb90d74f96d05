/*
 * Lists the hidraw devices and follows them through udev, turning each into a DeviceEvent.
 * present() enumerates the hidraw nodes there now. read_events(), called when watch_fd() is
 * readable, drains at most 64 monitor events. Both build "added" events through added(), which
 * makes a transport under root "/" and drops any device that fails (not USB, or already gone).
 * Removals carry only the syspath as key and no transport, so a consumer matches them to earlier
 * additions by key.
 */
#include "platform/hid/hidraw_source.h"

#include <libudev.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hid/hidraw_transport.h"

namespace valmon::hid {

namespace {

constexpr const char* kSubsystem = "hidraw";
// A flood of events is served over several loop iterations, so the loop stays responsive.
constexpr std::size_t kMaxEventsPerRead = 64;

// A deleter that calls the given libudev unref function, so each handle is released when its
// unique_ptr goes away.
template <auto Unref>
struct UdevUnref {
    template <class T>
    void operator()(T* object) const {
        Unref(object);
    }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref<&udev_unref>>;
using MonitorPtr = std::unique_ptr<udev_monitor, UdevUnref<&udev_monitor_unref>>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref<&udev_enumerate_unref>>;
using DevicePtr = std::unique_ptr<udev_device, UdevUnref<&udev_device_unref>>;

// An "added" event for the hidraw device at `syspath`; none when it is not a USB device or could
// not be read (it may be gone already).
std::optional<DeviceEvent> added(std::string_view syspath) {
    // The last part of the syspath, such as "hidraw3" from ".../hidraw/hidraw3".
    // make_hidraw_transport checks it and resolves it under "/".
    const std::string name = std::filesystem::path(syspath).filename().string();
    auto transport = make_hidraw_transport("/", name);
    if (!transport) {
        return std::nullopt;
    }
    return DeviceEvent{.kind = DeviceEventKind::added,
                       .key = std::string(syspath),
                       .transport = std::move(transport).value()};
}

class HidrawSource final : public DeviceSource {
public:
    HidrawSource(UdevPtr udev, MonitorPtr monitor)
        : udev_{std::move(udev)}, monitor_{std::move(monitor)} {}

    std::vector<DeviceEvent> present() override;
    // The caller polls this descriptor and calls read_events() when it becomes readable.
    int watch_fd() const override { return udev_monitor_get_fd(monitor_.get()); }
    std::vector<DeviceEvent> read_events() override;

private:
    UdevPtr udev_;
    MonitorPtr monitor_;
};

std::vector<DeviceEvent> HidrawSource::present() {
    std::vector<DeviceEvent> events;
    // If the enumeration cannot be set up or scanned, the result is an empty list, the same as
    // having no devices.
    const EnumeratePtr enumerate{udev_enumerate_new(udev_.get())};
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), kSubsystem) < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return events;
    }
    udev_list_entry* entry = nullptr;
    // A device that added() refuses is skipped without a trace.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        if (auto event = added(udev_list_entry_get_name(entry))) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

std::vector<DeviceEvent> HidrawSource::read_events() {
    std::vector<DeviceEvent> events;
    // Stops at the first null device, when nothing more is waiting or an event could not be
    // received.
    for (std::size_t i = 0; i < kMaxEventsPerRead; ++i) {
        const DevicePtr device{udev_monitor_receive_device(monitor_.get())};
        if (!device) {
            break;
        }
        const char* action = udev_device_get_action(device.get());
        const char* syspath = udev_device_get_syspath(device.get());
        // Events with no action or syspath are ignored.
        if (action == nullptr || syspath == nullptr) {
            continue;
        }
        const std::string_view what = action;
        // Any action other than "add" or "remove", such as "change", produces no event.
        if (what == "add") {
            if (auto event = added(syspath)) {
                events.push_back(std::move(*event));
            }
        } else if (what == "remove") {
            // The removal has only the key, which matches the key its "added" event carried.
            events.push_back(DeviceEvent{
                .kind = DeviceEventKind::removed, .key = syspath, .transport = nullptr});
        }
    }
    return events;
}

}  // namespace

// On any failed setup step this returns nullptr, and the unique_ptrs release whatever was already
// created.
std::unique_ptr<DeviceSource> make_hidraw_source() {
    UdevPtr udev{udev_new()};
    if (!udev) {
        return nullptr;
    }
    // Events after udev's rules ran, so that the node has its final owner and mode.
    MonitorPtr monitor{udev_monitor_new_from_netlink(udev.get(), "udev")};
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        return nullptr;
    }
    return std::make_unique<HidrawSource>(std::move(udev), std::move(monitor));
}

}  // namespace valmon::hid
