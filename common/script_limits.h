#pragma once

#include <cstddef>
#include <string_view>

#include "common/message_framing.h"

// How large the hook script may be on each side, so that whatever the daemon sends in SCRIPT_GET
// the window can send back in SCRIPT_SET.
namespace valmon {

// The largest hook script the daemon reads, sends and stores, and the window saves, in bytes:
// far above any real one.
inline constexpr std::size_t kMaxScriptSize = 1024 * 1024;

inline constexpr std::string_view kScriptSetHeader = "SCRIPT_SET\n";

// Escaping writes a newline, and each caret of "^^", as two bytes: a text escaped is at most
// twice as long.
inline constexpr std::size_t kMaxEscapedScriptSize = 2 * kMaxScriptSize;

// The largest SCRIPT_SET, its empty line included: the largest script escaped at its worst. Only
// root's socket takes one, so a request this large never comes from another user.
inline constexpr std::size_t kMaxScriptRequestSize =
    kScriptSetHeader.size() + kMaxEscapedScriptSize + kMessageEnd.size();

}  // namespace valmon
