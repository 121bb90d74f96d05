#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/hid/backend.h"
#include "platform/hid/device.h"
#include "platform/hid/device_matching.h"
#include "platform/runloop/run_loop.h"

namespace valmon::hid {

// Finds the HID devices that match a list of dictionaries and follows their plugging, on the
// run loop. Callbacks run from the loop only, never from inside a call to the manager, and may
// destroy the manager.
class DeviceManager {
public:
    using DeviceCallback = std::function<void(const std::shared_ptr<Device>& device)>;

    // Takes the devices present now from the source and watches it for plugging. Nothing when
    // there is no source. The loop must outlive the manager and its devices.
    static std::unique_ptr<DeviceManager> create(runloop::RunLoop& loop,
                                                 std::unique_ptr<DeviceSource> source);
    DeviceManager(runloop::RunLoop& loop, std::unique_ptr<DeviceSource> source);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Replaces the matching; an empty list matches every device. With a matching callback
    // registered, devices that match now and were not reported yet are reported on the loop.
    void set_device_matching(std::vector<DeviceMatch> matching);

    // Registers (an empty callback unregisters) the callback for matching devices. Every matching
    // device present is reported once, on the loop, and then each matching device plugged in.
    void set_device_matching_callback(DeviceCallback callback);
    // Called once for each matching device that goes away; the device is already marked removed
    // and keeps its id and properties.
    void set_device_removal_callback(DeviceCallback callback);

    // The matching devices present, in the order they appeared.
    std::vector<std::shared_ptr<Device>> devices() const;
    // A present device by id, matching or not; nullptr once it is gone.
    std::shared_ptr<Device> find(const DeviceId& id) const;

private:
    struct Entry {
        std::shared_ptr<Device> device;
        bool reported{false};  // to the matching callback registered now
    };

    void start();
    void on_source_ready(unsigned events);
    // Each returns false when a callback destroyed the manager.
    bool handle(DeviceEvent event);
    bool add(DeviceEvent event);
    bool remove(const DeviceId& id);
    bool report_present();
    void schedule_report();
    bool matching(const Device& device) const;
    bool deliver(const DeviceCallback& callback, const std::shared_ptr<Device>& device);

    runloop::RunLoop& loop_;
    std::unique_ptr<DeviceSource> source_;
    std::vector<DeviceMatch> matching_;
    DeviceCallback matched_;
    DeviceCallback removed_;
    std::vector<Entry> entries_;
    runloop::SourceId source_watch_{runloop::kNoSource};
    runloop::SourceId report_timer_{runloop::kNoSource};
    // Expires with the manager, so that code that called out can tell it is gone.
    std::shared_ptr<char> alive_{std::make_shared<char>()};
};

}  // namespace valmon::hid
