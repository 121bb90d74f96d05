#pragma once

#include <cstdint>
#include <string_view>

#include "platform/hid/result.h"
#include "platform/hid/usage_path.h"

namespace valmon::upssim {

// One line of standard input.
enum class CommandKind : std::uint8_t {
    set,          // set PATH VALUE: the logical value of every field at PATH; nothing is sent
    input,        // input ID: send that input report now
    empty,        // empty: send an input report of no bytes, as a faulty device may
    fail,         // fail: send input the host's read fails on, as a failing device gives
    failsetups,   // failsetups N: the next N openings fail every feature read
    failstrings,  // failstrings N: the next N openings fail every string descriptor request
    failwrites,   // failwrites N: the next N report writes are refused
    silent,       // silent: report reads get no answer, as from a UPS that hangs
    answer,       // answer: report reads are answered again
    slow,         // slow N: every reply to a device request leaves N ms late; 0 answers at once
    unplug,
    plug,
    quit,
};

struct Command {
    CommandKind kind{CommandKind::quit};
    hid::UsagePath path{};      // set
    std::int64_t value{0};      // set
    std::uint8_t report_id{0};  // input
    int count{0};               // failsetups, failstrings, failwrites; slow: milliseconds
};

// The command of a line (without its newline), or what is wrong with it.
hid::Result<Command> parse_command(std::string_view line);

// Whether the line holds nothing but blanks; such lines are skipped.
bool is_blank(std::string_view line);

}  // namespace valmon::upssim
