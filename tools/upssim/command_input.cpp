/*
 * Passes standard input through CommandReader, then parse_command, then the execute callback.
 * start() watches standard input on the loop, unless reads_never_wait says reads on it never
 * block. In that case it reads in place until the loop stops.
 */
#include "tools/upssim/command_input.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "platform/runloop/fd_read.h"

namespace valmon::upssim {

CommandInput::CommandInput(runloop::RunLoop& loop, Execute execute, Complain complain)
    : loop_{loop},
      execute_{std::move(execute)},
      complain_{std::move(complain)},
      reader_{[this](std::string_view line) { on_line(line); },
              [this] { complain_("line too long, ignored"); }} {}

CommandInput::~CommandInput() {
    loop_.remove(watch_);
}

void CommandInput::start() {
    if (!runloop::reads_never_wait(STDIN_FILENO)) {
        watch_ = loop_.add_fd(STDIN_FILENO, runloop::kReadable, [this](unsigned) { read_some(); });
    }
    // Reached when no watch was added. Each read_some() stops the loop at end of input or on an
    // error, which ends this loop.
    if (watch_ == runloop::kNoSource) {
        while (!loop_.stopped()) {
            read_some();
        }
    }
}

void CommandInput::read_some() {
    std::string bytes;
    // At most kMaxLine bytes per call.
    const runloop::ReadResult read =
        runloop::read_available(STDIN_FILENO, bytes, CommandReader::kMaxLine);
    reader_.feed(bytes);
    // The bytes are fed before finish(), so data read on the same call as the end still counts,
    // including a last line without a newline.
    if (read.end || read.error) {
        reader_.finish();
        loop_.stop();
    }
}

void CommandInput::on_line(std::string_view line) {
    // Lines still buffered after a quit or another stop are dropped, as are blank lines.
    if (loop_.stopped() || is_blank(line)) {
        return;
    }
    const auto command = parse_command(line);
    if (!command) {
        complain_(command.error());
        return;
    }
    if (!execute_(command.value())) {
        loop_.stop();
    }
}

}  // namespace valmon::upssim
