#include "common/message_framing.h"

namespace valmon {

void MessageFramer::append(std::string_view bytes) {
    if (head_ > 0 && head_ >= buffer_.size() / 2) {
        // Taken messages are dropped in bulk, so many small ones cost one move, not one each.
        buffer_.erase(0, head_);
        scan_ -= head_;
        head_ = 0;
    }
    buffer_.append(bytes);
}

MessageFramer::Result MessageFramer::next(std::string& message) {
    const std::size_t end = buffer_.find(kMessageEnd, scan_);
    if (end == std::string::npos) {
        // The last byte may be the first half of an end split across two reads.
        scan_ = buffer_.size() > head_ ? buffer_.size() - 1 : head_;
        return size() > limit_ ? Result::kOverflow : Result::kNone;
    }
    // Newlines right after the end belong to it: a hook script that ends with a line break is
    // sent as "^\n" followed by the empty line, and its line break must not be cut off.
    std::size_t stop = end + kMessageEnd.size();
    while (stop < buffer_.size() && buffer_[stop] == '\n') {
        ++stop;
    }
    const std::size_t length = stop - head_;
    if (length > limit_) {
        return Result::kOverflow;
    }
    message.assign(buffer_, head_, length);
    head_ += length;
    scan_ = head_;
    if (head_ == buffer_.size()) {
        clear();
    }
    return Result::kMessage;
}

void MessageFramer::clear() {
    buffer_.clear();
    head_ = 0;
    scan_ = 0;
}

}  // namespace valmon
