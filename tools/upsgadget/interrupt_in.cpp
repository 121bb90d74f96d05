/*
 * Sends HID input reports on a FunctionFS interrupt endpoint without blocking. Reports queue in
 * waiting_ and go out through a single kernel AIO context, one at a time, and only while the
 * endpoint is enabled. Each submitted write points the kernel at in_flight_'s buffer and signals
 * the eventfd when it ends. complete() drains that eventfd, reaps the event and starts the next
 * report. send(), set_enabled() and complete() all go through start_next(), which keeps busy_ true
 * from a successful submit until its event is reaped.
 */
#include "tools/upsgadget/interrupt_in.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace valmon::upsgadget {
namespace {

// glibc has no wrappers for the kernel's own AIO calls.
long io_setup(unsigned n, aio_context_t* context) {
    // A queue depth of 1 is enough because start_next() never submits while busy_ is set.
    return ::syscall(SYS_io_setup, n, context);
}
long io_destroy(aio_context_t context) {
    return ::syscall(SYS_io_destroy, context);
}
long io_submit(aio_context_t context, long n, iocb** requests) {
    return ::syscall(SYS_io_submit, context, n, requests);
}
long io_getevents(aio_context_t context, long min, long max, io_event* events, timespec* timeout) {
    return ::syscall(SYS_io_getevents, context, min, max, events, timeout);
}

// Reads errno, so it has to be called right after the call that failed, before anything else can
// change errno.
std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The endpoint went away under the write (unplug, host reset) or was not enabled yet.
bool device_gone(long long error) {
    // AIO results carry errors as negated errno values in io_event::res, so the comparison is
    // against -ESHUTDOWN and the others.
    return error == -ESHUTDOWN || error == -ECONNRESET || error == -EAGAIN;
}

}  // namespace

hid::Result<InterruptIn> InterruptIn::open(const std::string& path) {
    using Opened = hid::Result<InterruptIn>;
    // Non-blocking, a write to a disabled endpoint fails at once instead of waiting for it.
    runloop::UniqueFd endpoint{::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
    if (!endpoint) {
        return Opened::failure(failed(path));
    }
    runloop::UniqueFd event{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    if (!event) {
        return Opened::failure(failed("eventfd"));
    }
    // io_setup needs the context to start at 0. The destructor also treats 0 as "no context". On
    // any failure here, the UniqueFds close what was already opened.
    aio_context_t context = 0;
    if (io_setup(1, &context) != 0) {
        return Opened::failure(failed("io_setup"));
    }
    return Opened::success(InterruptIn(std::move(endpoint), std::move(event), context));
}

// The moved-from object gets context 0, so its destructor does not destroy the shared context.
// Moving the vector keeps the heap buffer that request_.aio_buf points at.
InterruptIn::InterruptIn(InterruptIn&& other) noexcept
    : endpoint_{std::move(other.endpoint_)},
      event_{std::move(other.event_)},
      context_{std::exchange(other.context_, 0)},
      waiting_{std::move(other.waiting_)},
      in_flight_{std::move(other.in_flight_)},
      request_{other.request_},
      busy_{other.busy_},
      enabled_{other.enabled_} {}

InterruptIn::~InterruptIn() {
    if (context_ != 0) {
        io_destroy(context_);
    }
}

std::optional<std::string> InterruptIn::send(std::vector<std::uint8_t> report) {
    waiting_.push_back(std::move(report));
    return start_next();
}

// Enabling can release reports that were queued while disabled. Disabling does not touch a write
// already in flight.
std::optional<std::string> InterruptIn::set_enabled(bool enabled) {
    enabled_ = enabled;
    return start_next();
}

// While busy_ is set, in_flight_ must stay alive and unchanged, because the kernel reads from its
// data pointer.
std::optional<std::string> InterruptIn::start_next() {
    if (busy_ || !enabled_ || waiting_.empty()) {
        return std::nullopt;
    }
    in_flight_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Zeroing clears the offset and reserved fields, so only the fields set below take effect.
    request_ = iocb{};
    request_.aio_fildes = static_cast<std::uint32_t>(endpoint_.get());
    request_.aio_lio_opcode = IOCB_CMD_PWRITE;
    request_.aio_buf = reinterpret_cast<std::uint64_t>(in_flight_.data());
    request_.aio_nbytes = in_flight_.size();
    // With IOCB_FLAG_RESFD the kernel adds to the eventfd when the write ends, which is what makes
    // completion_fd() readable.
    request_.aio_flags = IOCB_FLAG_RESFD;
    request_.aio_resfd = static_cast<std::uint32_t>(event_.get());
    iocb* requests[] = {&request_};
    if (io_submit(context_, 1, requests) != 1) {
        return failed("interrupt endpoint: io_submit");
    }
    // busy_ is set only after a successful submit. After a failure the next send() or complete()
    // tries the following report.
    busy_ = true;
    return std::nullopt;
}

std::optional<std::string> InterruptIn::complete() {
    // Reading resets the eventfd counter so the poller stops waking. The fd is non-blocking, so a
    // call with nothing pending just fails the read.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(event_.get(), &count, sizeof count);
    std::array<io_event, 1> done{};
    // A zero timeout with min 0 makes io_getevents return at once. If no event has arrived yet,
    // busy_ stays set.
    timespec now{};
    std::optional<std::string> why;
    if (io_getevents(context_, 0, 1, done.data(), &now) == 1) {
        busy_ = false;
        if (done[0].res < 0 && !device_gone(done[0].res)) {
            why =
                std::string("interrupt endpoint: ") + std::strerror(static_cast<int>(-done[0].res));
        }
    }
    // An error from starting the next report takes precedence over one from the write that just
    // ended.
    if (auto next = start_next()) {
        return next;
    }
    return why;
}

}  // namespace valmon::upsgadget
