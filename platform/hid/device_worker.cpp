#include "platform/hid/device_worker.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hid/ready_signal.h"

namespace valmon::hid {

// What the loop and the thread share. The thread holds it for as long as it runs, so it may
// outlive the worker.
struct DeviceWorker::Shared {
    explicit Shared(ReadySignal ready) : ready{std::move(ready)} {}

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> queue;   // not started yet
    std::size_t finished{0};  // done since the loop last looked
    bool stopping{false};     // the worker is gone: end once the queue is empty
    ReadySignal ready;        // readable while `finished` is above 0
};

DeviceWorker::DeviceWorker(runloop::RunLoop& loop, std::shared_ptr<DeviceTransport> transport)
    : loop_{loop}, transport_{std::move(transport)} {}

void DeviceWorker::start_thread() {
    // Started at the first request: a device never asked anything (a keyboard on the bus) costs
    // no thread.
    if (started_ || transport_->answers_at_once()) {
        return;
    }
    started_ = true;
    auto ready = ReadySignal::create();
    if (!ready) {
        return;  // requests then run at once: slow, but nothing is lost
    }
    auto shared = std::make_shared<Shared>(std::move(*ready));
    // The thread takes no signal: the loop takes them all through its descriptor, and a signal
    // that a thread left unblocked would be lost there.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        std::thread{[transport = transport_, shared] { serve(transport, shared); }}.detach();
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        return;
    }
    shared_ = std::move(shared);
    ready_watch_ = loop_.add_fd(shared_->ready.fd(), runloop::kReadable,
                                [this](unsigned /*events*/) { hand_back(); });
}

DeviceWorker::~DeviceWorker() {
    if (!shared_) {
        return;
    }
    loop_.remove(ready_watch_);
    const std::lock_guard lock{shared_->mutex};
    shared_->stopping = true;
    shared_->wake.notify_one();
}

void DeviceWorker::submit(Work work, Done done) {
    start_thread();
    if (!shared_) {
        work(*transport_);
        if (done) {
            done();
        }
        return;
    }
    // Kept here, so that what it holds is released on the loop, never on the thread.
    waiting_.push_back(std::move(done));
    const std::lock_guard lock{shared_->mutex};
    shared_->queue.push_back(std::move(work));
    shared_->wake.notify_one();
}

void DeviceWorker::run_and_wait(Work work) {
    start_thread();
    if (!shared_) {
        work(*transport_);
        return;
    }
    std::promise<void> ran;
    std::future<void> finished = ran.get_future();
    // Its turn among the Dones is kept, empty: the loop may not be running to see it.
    waiting_.push_back(nullptr);
    {
        const std::lock_guard lock{shared_->mutex};
        shared_->queue.push_back([&work, &ran](DeviceTransport& transport) {
            work(transport);
            ran.set_value();
        });
        shared_->wake.notify_one();
    }
    finished.wait();
}

void DeviceWorker::finish(Work work) {
    if (!shared_) {
        work(*transport_);  // never asked anything, or answers at once
        return;
    }
    submit(std::move(work), nullptr);
}

void DeviceWorker::hand_back() {
    std::size_t count = 0;
    {
        const std::lock_guard lock{shared_->mutex};
        count = shared_->finished;
        shared_->finished = 0;
        shared_->ready.clear();
    }
    // Requests finish in the order they were submitted.
    std::vector<Done> ready;
    for (; count > 0 && !waiting_.empty(); --count) {
        ready.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    // A Done may destroy this worker (its device went away): the rest are then dropped.
    const std::weak_ptr<Shared> alive = shared_;
    for (Done& done : ready) {
        if (alive.expired() || alive.lock()->stopping) {
            return;
        }
        if (done) {
            done();
        }
    }
}

void DeviceWorker::serve(const std::shared_ptr<DeviceTransport>& transport,
                         const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock{shared->mutex};
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->queue.empty()) {
            return;  // stopping, and nothing left to run
        }
        Work work = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        work(*transport);
        work = nullptr;  // what it holds goes before the loop hears of it
        lock.lock();
        ++shared->finished;
        shared->ready.raise();
    }
}

}  // namespace valmon::hid
