#pragma once

#include <functional>
#include <string_view>

#include "platform/runloop/run_loop.h"
#include "tools/upssim/command.h"
#include "tools/upssim/command_reader.h"

namespace valmon::upssim {

// A simulated UPS's commands on standard input, read on the loop (or, when epoll cannot watch
// the input, such as a regular file, at once). Blank lines are skipped and a line that is not a
// command is reported and skipped; the loop stops at the end of input or when a command asks
// to (quit).
class CommandInput {
public:
    using Execute = std::function<bool(const Command&)>;  // false: stop
    using Complain = std::function<void(std::string_view)>;

    CommandInput(runloop::RunLoop& loop, Execute execute, Complain complain);
    ~CommandInput();
    CommandInput(const CommandInput&) = delete;
    CommandInput& operator=(const CommandInput&) = delete;

    void start();

private:
    void read_some();
    void on_line(std::string_view line);

    runloop::RunLoop& loop_;
    Execute execute_;
    Complain complain_;
    CommandReader reader_;
    runloop::SourceId watch_{runloop::kNoSource};
};

}  // namespace valmon::upssim
