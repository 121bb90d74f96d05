#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace valmon::upssim {

// Splits standard input into lines. A line longer than kMaxLine is reported as too long and
// dropped up to its newline, so one runaway line costs bounded memory.
class CommandReader {
public:
    static constexpr std::size_t kMaxLine = 4096;

    using LineCallback = std::function<void(std::string_view line)>;
    using TooLongCallback = std::function<void()>;

    CommandReader(LineCallback on_line, TooLongCallback on_too_long)
        : on_line_{std::move(on_line)}, on_too_long_{std::move(on_too_long)} {}

    void feed(std::string_view bytes);
    // End of input: a last line without its newline still counts.
    void finish();

private:
    LineCallback on_line_;
    TooLongCallback on_too_long_;
    std::string line_;
    bool skipping_{false};
};

}  // namespace valmon::upssim
