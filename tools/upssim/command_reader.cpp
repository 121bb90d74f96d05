/*
 * Collects bytes into lines and hands each to on_line_; overlong lines are reported once and
 * discarded up to their newline.
 */
#include "tools/upssim/command_reader.h"

namespace valmon::upssim {

void CommandReader::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n') {
            if (!skipping_) {
                on_line_(line_);
            }
            line_.clear();
            skipping_ = false;
        } else if (!skipping_) {
            // A line of exactly kMaxLine characters still gets through. For example, with 4096 the
            // 4097th character triggers the report, and every byte after it is dropped until the
            // newline clears skipping_.
            if (line_.size() == kMaxLine) {
                line_.clear();
                skipping_ = true;
                on_too_long_();
            } else {
                line_ += c;
            }
        }
    }
}

void CommandReader::finish() {
    // A half-read line that was already too long is dropped here without a second report.
    if (!skipping_ && !line_.empty()) {
        on_line_(line_);
    }
    line_.clear();
    skipping_ = false;
}

}  // namespace valmon::upssim
