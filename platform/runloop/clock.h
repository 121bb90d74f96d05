#pragma once

#include <chrono>

namespace valmon::runloop {

using Duration = std::chrono::nanoseconds;
using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Where the loop and its users get the time from. Production uses the system clocks; tests
// substitute a virtual clock so that minutes of timers run in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual MonoTime now() const = 0;
    virtual WallTime wall() const = 0;
    // A real clock waits in the kernel; a virtual one never waits (time only moves when a test
    // advances it).
    virtual bool is_virtual() const { return false; }
};

class SystemClock final : public Clock {
public:
    MonoTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall() const override { return std::chrono::system_clock::now(); }
};

// Monotonic and wall time move together, only when advanced.
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    explicit VirtualClock(WallTime start_wall) : wall_{start_wall} {}

    MonoTime now() const override { return mono_; }
    WallTime wall() const override { return wall_; }
    bool is_virtual() const override { return true; }

    void advance(Duration d) {
        mono_ += d;
        wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    }
    void set_wall(WallTime w) { wall_ = w; }

private:
    MonoTime mono_{std::chrono::hours{1}};
    WallTime wall_{std::chrono::system_clock::from_time_t(1'798'761'600)};  // 2027-01-01 UTC
};

}  // namespace valmon::runloop
