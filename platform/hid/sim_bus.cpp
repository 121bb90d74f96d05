/*
 * Runs simulated devices inside the process. SimBus shares one State with every source it makes;
 * State keeps the plugged sessions by key and weak references to each source's event queue.
 * Plugging stores a Session and queues an added event, with a fresh SimTransport, on every live
 * source, raising that source's eventfd. A transport holds its session only weakly and registers
 * an input queue when opened. send_input copies report bytes into those queues, and unplug marks
 * them gone before the session is erased, which makes every later transport call answer gone.
 */
#include "platform/hid/sim_bus.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "platform/hid/ready_signal.h"

namespace valmon::hid {
namespace {

// Input reports on their way to one open transport.
struct InputQueue {
    // Raised on every push and by unplug, and cleared only by the reader, so the fd stays readable
    // while reports wait or the device has gone unseen.
    ReadySignal signal;
    std::deque<std::vector<std::uint8_t>> reports;
    bool gone{false};

    void push(std::vector<std::uint8_t> report) {
        reports.push_back(std::move(report));
        signal.raise();
    }
};

// One plugging of a device; it ends when the device is unplugged.
struct Session {
    // Transports reach the device only through a locked session, so once unplug erases the session
    // they can no longer touch it.
    std::shared_ptr<SimUps> ups;
    // Weak, so a closed or destroyed transport drops out by itself; send_input prunes the expired
    // entries.
    std::vector<std::weak_ptr<InputQueue>> listeners;
};

// Plug events on their way to one source.
struct EventQueue {
    ReadySignal signal;
    std::deque<DeviceEvent> events;
};

class SimTransport final : public DeviceTransport {
public:
    // The descriptor and properties are copied here, so they can still be answered after the
    // device is unplugged.
    explicit SimTransport(const std::shared_ptr<Session>& session)
        : session_{session},
          descriptor_{session->ups->descriptor()},
          properties_{session->ups->properties()} {}
    ~SimTransport() override { close(); }

    std::vector<std::uint8_t> report_descriptor() const override { return descriptor_; }
    DeviceProperties properties() const override { return properties_; }

    // Fails with gone once the session has expired. Opening twice keeps the existing queue, so the
    // transport registers only one listener.
    IoResult open() override {
        const auto session = session_.lock();
        if (!session) {
            return IoResult::fail(IoError::gone);
        }
        if (!input_) {
            auto signal = ReadySignal::create();
            if (!signal) {
                return IoResult::fail(IoError::failed);
            }
            input_ = std::make_shared<InputQueue>(InputQueue{std::move(*signal), {}, false});
            session->listeners.push_back(input_);
        }
        return IoResult::done(0);
    }
    // Drops the only owning reference to the queue, which discards any reports still queued and
    // lets the session's weak entry expire.
    void close() override { input_.reset(); }
    bool is_open() const override { return input_ != nullptr; }
    bool answers_at_once() const override { return true; }

    IoResult get_report(ReportType type, std::uint8_t report_id,
                        std::span<std::uint8_t> buffer) override {
        const auto ups = usable();
        if (!ups) {
            return failure();
        }
        // Output reports are never read back. A report longer than the buffer fails rather than
        // being cut short.
        const auto report =
            type == ReportType::output ? std::nullopt : ups->report(type, report_id);
        if (!report || report->size() > buffer.size()) {
            return IoResult::fail(IoError::failed);
        }
        std::copy(report->begin(), report->end(), buffer.begin());
        return IoResult::done(report->size());
    }

    IoResult set_report(ReportType type, std::span<const std::uint8_t> report) override {
        const auto ups = usable();
        if (!ups) {
            return failure();
        }
        return ups->write_report(type, report) ? IoResult::done(report.size())
                                               : IoResult::fail(IoError::failed);
    }

    int input_fd() const override { return input_ ? input_->signal.fd() : -1; }

    IoResult read_input_report(std::span<std::uint8_t> buffer) override {
        if (!input_) {
            return IoResult::fail(IoError::not_open);
        }
        // The signal is cleared on an empty queue. After unplug this returns gone, but only once
        // every queued report has been read.
        if (input_->reports.empty()) {
            input_->signal.clear();
            return IoResult::fail(input_->gone ? IoError::gone : IoError::would_block);
        }
        const std::vector<std::uint8_t> report = std::move(input_->reports.front());
        input_->reports.pop_front();
        // While the device is gone, the signal is left raised, so the reader wakes once more and
        // sees gone.
        if (input_->reports.empty() && !input_->gone) {
            input_->signal.clear();
        }
        if (report.size() > buffer.size()) {
            return IoResult::fail(IoError::failed);
        }
        std::copy(report.begin(), report.end(), buffer.begin());
        return IoResult::done(report.size());
    }

    IoResult control_in(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> buffer) override {
        const auto ups = usable();
        if (!ups) {
            return failure();
        }
        return ups->control_in(request_type, request, value, index, buffer);
    }

private:
    // Needs both a live session and an open transport. failure() then tells the two cases apart:
    // gone when the session expired, otherwise not_open.
    std::shared_ptr<SimUps> usable() const {
        const auto session = session_.lock();
        return session && input_ ? session->ups : nullptr;
    }
    IoResult failure() const {
        return IoResult::fail(session_.expired() ? IoError::gone : IoError::not_open);
    }

    std::weak_ptr<Session> session_;
    std::vector<std::uint8_t> descriptor_;
    DeviceProperties properties_;
    std::shared_ptr<InputQueue> input_;
};

}  // namespace

// Shared with every SimSource, so a source can still list sessions after the SimBus is destroyed.
struct SimBus::State {
    std::map<std::string, std::shared_ptr<Session>> sessions;
    std::vector<std::weak_ptr<EventQueue>> sources;

    void announce(DeviceEventKind kind, const std::string& key,
                  const std::shared_ptr<Session>& session) {
        // A source's queue is owned only by its SimSource, so expired entries mark destroyed
        // sources. After pruning, every lock below succeeds.
        std::erase_if(sources, [](const auto& q) { return q.expired(); });
        for (const auto& weak : sources) {
            const auto queue = weak.lock();
            // Events carry a unique_ptr, so each source gets its own transport for an added event.
            // Removed events carry none.
            queue->events.push_back({kind, key,
                                     kind == DeviceEventKind::added
                                         ? std::make_unique<SimTransport>(session)
                                         : nullptr});
            queue->signal.raise();
        }
    }
};

namespace {

class SimSource final : public DeviceSource {
public:
    SimSource(std::shared_ptr<SimBus::State> bus, std::shared_ptr<EventQueue> queue)
        : bus_{std::move(bus)}, queue_{std::move(queue)} {}

    // Lists the devices plugged right now, each with a new transport, and leaves the event queue
    // untouched.
    std::vector<DeviceEvent> present() override {
        std::vector<DeviceEvent> events;
        for (const auto& [key, session] : bus_->sessions) {
            events.push_back(
                {DeviceEventKind::added, key, std::make_unique<SimTransport>(session)});
        }
        return events;
    }

    int watch_fd() const override { return queue_->signal.fd(); }

    std::vector<DeviceEvent> read_events() override {
        // Clears the signal before taking the events, then moves out the whole queue.
        queue_->signal.clear();
        std::vector<DeviceEvent> events(std::make_move_iterator(queue_->events.begin()),
                                        std::make_move_iterator(queue_->events.end()));
        queue_->events.clear();
        return events;
    }

private:
    std::shared_ptr<SimBus::State> bus_;
    std::shared_ptr<EventQueue> queue_;
};

}  // namespace

SimBus::SimBus() : state_{std::make_shared<State>()} {}

SimBus::~SimBus() = default;

// Refuses a null device and a key already in use. The session enters the map before announce runs,
// so a source's present() already includes it.
bool SimBus::plug(const std::string& key, std::shared_ptr<SimUps> ups) {
    if (!ups || state_->sessions.contains(key)) {
        return false;
    }
    const auto session = std::make_shared<Session>(Session{std::move(ups), {}});
    state_->sessions.emplace(key, session);
    state_->announce(DeviceEventKind::added, key, session);
    return true;
}

bool SimBus::unplug(const std::string& key) {
    const auto it = state_->sessions.find(key);
    if (it == state_->sessions.end()) {
        return false;
    }
    // Open transports are marked gone and woken before the session is erased. They learn of the
    // removal through their input fd, while sources learn of it through a removed event.
    for (const auto& weak : it->second->listeners) {
        if (const auto queue = weak.lock()) {
            queue->gone = true;
            queue->signal.raise();
        }
    }
    state_->sessions.erase(it);
    state_->announce(DeviceEventKind::removed, key, nullptr);
    return true;
}

bool SimBus::send_input(const std::string& key, std::uint8_t id) {
    const auto it = state_->sessions.find(key);
    if (it == state_->sessions.end()) {
        return false;
    }
    Session& session = *it->second;
    // Each open listener gets its own copy of the report bytes as the device holds them at this
    // moment.
    const auto report = session.ups->report(ReportType::input, id);
    if (!report) {
        return false;
    }
    std::erase_if(session.listeners, [](const auto& q) { return q.expired(); });
    for (const auto& weak : session.listeners) {
        weak.lock()->push(*report);
    }
    return true;
}

// The queue's only owner is the returned source. The state keeps just a weak reference, so a
// destroyed source is dropped at the next announce.
std::unique_ptr<DeviceSource> SimBus::make_source() {
    auto signal = ReadySignal::create();
    if (!signal) {
        return nullptr;
    }
    auto queue = std::make_shared<EventQueue>(EventQueue{std::move(*signal), {}});
    state_->sources.push_back(queue);
    return std::make_unique<SimSource>(state_, std::move(queue));
}

}  // namespace valmon::hid
