/*
 * Keeps the devices a DeviceSource reports: start() takes those present and watches the source's
 * descriptor, and on_source_ready turns each added or removed event into add or remove. Reports of
 * present devices go through a zero-delay timer (schedule_report, then report_present), so they
 * run from the loop and not inside a setter. Each Entry's reported flag keeps a device from
 * reaching the same matching callback twice. Every callback goes through deliver, whose result
 * tells the caller whether the manager still exists; on false each caller returns without touching
 * members.
 */
#include "platform/hid/device_manager.h"

#include <algorithm>

namespace valmon::hid {

std::unique_ptr<DeviceManager> DeviceManager::create(runloop::RunLoop& loop,
                                                     std::unique_ptr<DeviceSource> source) {
    if (!source) {
        return nullptr;
    }
    auto manager = std::make_unique<DeviceManager>(loop, std::move(source));
    manager->start();
    return manager;
}

DeviceManager::DeviceManager(runloop::RunLoop& loop, std::unique_ptr<DeviceSource> source)
    : loop_{loop}, source_{std::move(source)} {}

DeviceManager::~DeviceManager() {
    // Both the source watch and a pending report timer capture this, so they must go before the
    // manager does.
    loop_.remove(source_watch_);
    loop_.remove(report_timer_);
}

void DeviceManager::start() {
    for (DeviceEvent& event : source_->present()) {
        if (event.kind == DeviceEventKind::added) {
            // Removal events among the present ones are skipped, since no device is known yet.
            add(std::move(event));  // no callback is registered yet
        }
    }
    // A source with no descriptor gives only the devices present at start.
    if (source_->watch_fd() >= 0) {
        source_watch_ = loop_.add_fd(source_->watch_fd(), runloop::kReadable,
                                     [this](unsigned events) { on_source_ready(events); });
    }
}

void DeviceManager::set_device_matching(std::vector<DeviceMatch> matching) {
    matching_ = std::move(matching);
    schedule_report();
}

void DeviceManager::set_device_matching_callback(DeviceCallback callback) {
    matched_ = std::move(callback);
    // Cleared so the new callback hears of every matching device present, even those an earlier
    // callback already got.
    for (Entry& entry : entries_) {
        entry.reported = false;
    }
    schedule_report();
}

void DeviceManager::set_device_removal_callback(DeviceCallback callback) {
    removed_ = std::move(callback);
}

std::vector<std::shared_ptr<Device>> DeviceManager::devices() const {
    std::vector<std::shared_ptr<Device>> result;
    for (const Entry& entry : entries_) {
        if (matching(*entry.device)) {
            result.push_back(entry.device);
        }
    }
    return result;
}

std::shared_ptr<Device> DeviceManager::find(const DeviceId& id) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.device->id() == id; });
    return it == entries_.end() ? nullptr : it->device;
}

bool DeviceManager::matching(const Device& device) const {
    return matches_any(matching_, device.properties());
}

void DeviceManager::schedule_report() {
    // A pending pass is dropped and one new timer is armed, so several setter calls in a row give
    // one report pass; with no matching callback, none is armed.
    loop_.remove(report_timer_);
    report_timer_ = runloop::kNoSource;
    if (matched_) {
        report_timer_ =
            loop_.add_timer(runloop::Duration::zero(), runloop::Duration::zero(), [this] {
                // Cleared first, so a setter called from a callback arms a new timer instead of
                // removing this one.
                report_timer_ = runloop::kNoSource;
                report_present();
            });
    }
}

bool DeviceManager::report_present() {
    // By id, since a callback may plug, unplug or re-register while this runs.
    std::vector<DeviceId> ids;
    for (const Entry& entry : entries_) {
        ids.push_back(entry.device->id());
    }
    for (const DeviceId& id : ids) {
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.device->id() == id; });
        // Checked again for each id, as an earlier callback may have unplugged it, unregistered or
        // changed the matching.
        if (it == entries_.end() || it->reported || !matched_ || !matching(*it->device)) {
            continue;
        }
        // Set before the call, so a pass started from inside the callback skips it.
        it->reported = true;
        if (!deliver(matched_, it->device)) {
            return false;
        }
    }
    return true;
}

void DeviceManager::on_source_ready(unsigned events) {
    std::vector<DeviceEvent> pending = source_->read_events();
    if (pending.empty() && (events & (runloop::kHangup | runloop::kError)) != 0) {
        // A broken watch would wake the loop forever; the devices known stay.
        loop_.remove(source_watch_);
        source_watch_ = runloop::kNoSource;
        return;
    }
    for (DeviceEvent& event : pending) {
        // Once the manager is gone, the remaining events are dropped with it.
        if (!handle(std::move(event))) {
            return;
        }
    }
}

bool DeviceManager::handle(DeviceEvent event) {
    if (event.kind == DeviceEventKind::added) {
        return add(std::move(event));
    }
    return remove(event.key);
}

bool DeviceManager::add(DeviceEvent event) {
    // A duplicate added event, or one without a transport, is ignored; true, as no callback ran.
    if (!event.transport || find(event.key)) {
        return true;
    }
    std::shared_ptr<Device> device =
        Device::create(loop_, std::move(event.key), std::move(event.transport));
    if (!device) {
        return true;
    }
    const bool report = matched_ && matching(*device);
    entries_.push_back({device, report});
    // reported records whether the device reaches the callback here, when it is plugged in.
    return !report || deliver(matched_, device);
}

bool DeviceManager::remove(const DeviceId& id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.device->id() == id; });
    if (it == entries_.end()) {
        return true;
    }
    const std::shared_ptr<Device> device = it->device;
    // Erased before the callback, so find() already gives nullptr there; the local shared_ptr
    // keeps the device for the call.
    entries_.erase(it);
    device->mark_removed();
    return !removed_ || !matching(*device) || deliver(removed_, device);
}

bool DeviceManager::deliver(const DeviceCallback& callback, const std::shared_ptr<Device>& device) {
    const std::weak_ptr<char> alive = alive_;
    // Copies: the callback may replace itself, or destroy the manager that holds it.
    const DeviceCallback call = callback;
    const std::shared_ptr<Device> held = device;
    call(held);
    // alive_ dies with the manager, so an expired copy means the callback destroyed it.
    return !alive.expired();
}

}  // namespace valmon::hid
