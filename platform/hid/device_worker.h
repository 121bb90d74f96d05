#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/hid/backend.h"
#include "platform/runloop/run_loop.h"

namespace valmon::hid {

// Runs one device's requests in order on a thread of its own, so that a device that answers
// slowly, or not at all, never holds the loop; each result is handed back on the loop.
//
// A transport that answers from memory needs no thread: its requests run at once, in submit().
// Destroying the worker hands nothing more back; the requests already queued still run (a close
// queued last releases the device), and the thread ends alone after them, never waited for.
class DeviceWorker {
public:
    // Runs on the worker's thread; touches only the transport and what it owns.
    using Work = std::function<void(DeviceTransport& transport)>;
    // Runs on the loop once the work is done.
    using Done = std::function<void()>;

    DeviceWorker(runloop::RunLoop& loop, std::shared_ptr<DeviceTransport> transport);
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    void submit(Work work, Done done);
    // Runs the work and waits for it on the caller's thread: for tools and tests that own the
    // device alone. No Done, no loop.
    void run_and_wait(Work work);
    // Runs the work after every request submitted, with no Done; a worker never asked anything
    // runs it at once, on the caller's thread (closing a device never opened waits on nothing).
    void finish(Work work);

private:
    struct Shared;
    // The thread's loop: runs what is queued until the worker is gone and nothing is left.
    static void serve(const std::shared_ptr<DeviceTransport>& transport,
                      const std::shared_ptr<Shared>& shared);
    void start_thread();
    void hand_back();

    runloop::RunLoop& loop_;
    std::shared_ptr<DeviceTransport> transport_;
    std::shared_ptr<Shared> shared_;  // with the thread; null while requests run at once
    std::deque<Done> waiting_;        // of the requests submitted and not yet handed back
    bool started_{false};             // a thread was asked for
    runloop::SourceId ready_watch_{runloop::kNoSource};
};

}  // namespace valmon::hid
