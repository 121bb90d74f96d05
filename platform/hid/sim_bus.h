#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hid/backend.h"
#include "platform/hid/sim_ups.h"

namespace valmon::hid {

// The in-process sim backend: a test plugs simulated devices into the bus and hands sources of
// it to device managers. Plugging and input reports reach each manager through an eventfd on
// its run loop, so a virtual clock drives them like a real device.
class SimBus {
public:
    SimBus();
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Plugs the device in under `key` (its device id); false when that key is plugged already.
    bool plug(const std::string& key, std::shared_ptr<SimUps> ups);
    // Unplugs it: every source reports it removed, and its transports answer IoError::gone.
    bool unplug(const std::string& key);
    // Sends input report `id` with its bytes now to every open transport of the device; false
    // when the device is not plugged or has no such input report.
    bool send_input(const std::string& key, std::uint8_t id);

    // A source for one manager; nullptr when no eventfd can be had. It may outlive the bus.
    std::unique_ptr<DeviceSource> make_source();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace valmon::hid
