/*
 * Turns the command line into Options. Flags without a value are handled inline, and every other
 * option consumes the next argument through store(). After the loop, the required profile and
 * controller are checked, then the gadget name. help_text() holds the full usage shown for --help.
 */
#include "tools/upsgadget/options.h"

#include <charconv>

namespace valmon::upsgadget {
namespace {

using Parsed = hid::Result<Options>;

// Returned when an option has no value or a required option is missing.
constexpr std::string_view kUsage =
    "usage: upsgadget --profile FILE --udc NAME [--writes FILE] [--configfs DIR] [--name NAME] "
    "[--late MS] [--no-report-answer]";
// As long as a test could want a request held, far beyond the host's own limit.
constexpr long kMaxLate = 600000;

// The name becomes a configfs directory and part of a function name.
bool valid_name(std::string_view name) {
    // For example "ups" passes, while "", ".x", "a.b" and "a/b" all fail.
    return !name.empty() && name[0] != '.' && name.find_first_of("/.") == std::string_view::npos;
}

// from_chars accepts a leading '-', so "-5" parses and is then rejected by value < 0. "+5" and
// "10ms" fail on ec or end, "600001" exceeds kMaxLate, and an overflowing number sets ec.
std::optional<std::chrono::milliseconds> parse_late(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 0 ||
        value > kMaxLate) {
        return std::nullopt;
    }
    return std::chrono::milliseconds{value};
}

// Stores the value of a known option; false when it is not one.
bool store(Options& options, std::string_view option, std::string_view value) {
    // A repeated option overwrites the earlier value.
    if (option == "--profile") {
        options.profile = value;
    } else if (option == "--udc") {
        options.udc = value;
    } else if (option == "--writes") {
        options.writes = std::string(value);
    } else if (option == "--configfs") {
        options.configfs = value;
    } else if (option == "--name") {
        options.name = value;
    } else if (option == "--late") {
        const auto late = parse_late(value);
        // A bad --late value is reported by the caller with its own range message, not as an
        // unknown option.
        if (!late) {
            return false;
        }
        options.late = *late;
    } else {
        return false;
    }
    return true;
}

}  // namespace

hid::Result<Options> parse_options(std::span<const std::string_view> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // --help returns at once, so arguments after it are never checked and the required options
        // are not enforced.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return Parsed::success(options);
        }
        if (arg == "--no-report-answer") {
            options.report_answers = false;
            continue;
        }
        // A value-taking option, or an unknown one, in last place yields the usage text rather
        // than a specific message.
        if (i + 1 == args.size()) {
            return Parsed::failure(std::string(kUsage));
        }
        // The pre-increment consumes the value, so the loop resumes at the next option.
        if (!store(options, arg, args[++i])) {
            return Parsed::failure(arg == "--late" ? "--late takes milliseconds from 0 to 600000"
                                                   : "unknown option " + std::string(arg));
        }
    }
    if (options.profile.empty() || options.udc.empty()) {
        return Parsed::failure(std::string(kUsage));
    }
    // Checked after the loop, so the default "ups" passes when --name is absent.
    if (!valid_name(options.name)) {
        return Parsed::failure("--name takes a plain name without dots or slashes");
    }
    return Parsed::success(options);
}

std::string_view help_text() {
    return R"(usage: upsgadget --profile FILE --udc NAME [--writes FILE] [--configfs DIR] [--name NAME]
                 [--late MS] [--no-report-answer]

Serves the simulated UPS that the profile describes as a real USB HID device: a configfs
gadget (DIR/usb_gadget/NAME, DIR is /sys/kernel/config unless given, NAME is "ups") with one
FunctionFS function, bound to the device controller NAME (e.g. dummy_udc.0). Prints
"upsgadget: ready" once the host has configured the device, and again after each plug.

Commands on standard input, one a line, as upssim takes them:
  set PATH VALUE  the logical value of every input and feature field at the usage path PATH;
                  nothing is sent
  input ID        sends input report ID on the interrupt endpoint
  slow N          every request the gadget answers from now on is answered N ms late
                  (0: at once), as --late
  silent          report requests (GET_REPORT, SET_REPORT) get no answer from now on, as
                  --no-report-answer; the host gives up on each
  answer          report requests are answered again
  unplug          unbinds the controller: the host sees the device go away
  plug            binds it again
  quit            (or the end of input) removes the gadget and exits with 0
A bad command gets a message on standard error and is ignored. upsgadget exits with 1 when it
cannot build the gadget, e.g. when the profile's string indexes cannot be given out as USB
string ids (manufacturer, product and serial number take the first ids, the other strings
the ids after them).

  --writes FILE       appends every feature report the host writes to FILE, as upssim does
  --late MS           answers every request the gadget answers (the report descriptor,
                      report requests, SET_IDLE) MS milliseconds late, as a slow UPS, a hub or
                      a passed-through bus may; the gadget's other work goes on meanwhile
  --no-report-answer  never answers a report request, as a UPS that hangs: the host gives up
                      on it after its own limit
)";
}

}  // namespace valmon::upsgadget
