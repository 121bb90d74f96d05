/*
 * Turns upssim's command line into Options and supplies the --help text. Arguments are scanned
 * once from left to right. --help or -h ends parsing at once with help set, and --writes and
 * --name take the argument after them. Any other argument starting with two dashes is refused, and
 * everything else is collected as positional. Exactly two positionals must remain, taken in order
 * as the profile path and the socket directory. The name keeps its default of "ups" unless --name
 * passes the file-name check.
 */
#include "tools/upssim/options.h"

#include <vector>

namespace valmon::upssim {
namespace {

using Parsed = hid::Result<Options>;

// A socket name is accepted when it has 1 to 64 characters, does not start with a dot and contains
// no slash, so DIR/NAME.sock stays a visible file directly inside DIR; e.g. "ups" passes, while
// ".x" and "a/b" fail.
bool valid_name(std::string_view name) {
    return !name.empty() && name.size() <= 64 && name[0] != '.' &&
           name.find('/') == std::string_view::npos;
}

}  // namespace

hid::Result<Options> parse_options(std::span<const std::string_view> args) {
    Options options;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Help wins over anything after it, even an unknown option, which is never looked at; an
        // unknown option before it has already failed.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return Parsed::success(options);
        }
        if (arg == "--writes" || arg == "--name") {
            // A trailing --writes or --name with nothing after it is an error, rather than reading
            // past the end of args.
            if (i + 1 == args.size()) {
                return Parsed::failure(std::string(arg) + " needs a value");
            }
            // The value is taken verbatim even if it starts with dashes, e.g. "--writes --name"
            // logs to a file named "--name".
            const std::string_view value = args[++i];
            if (arg == "--writes") {
                // A repeated option overwrites the earlier value; the writes path is not checked
                // here.
                options.writes = std::string(value);
            } else if (valid_name(value)) {
                options.name = std::string(value);
            } else {
                return Parsed::failure("--name takes a plain file name without a leading dot");
            }
        } else if (arg.starts_with("--")) {
            return Parsed::failure("unknown option " + std::string(arg));
        } else {
            positional.push_back(arg);
        }
    }
    // Zero, one or three positionals all give the usage message.
    if (positional.size() != 2) {
        return Parsed::failure("usage: upssim [--writes FILE] [--name NAME] PROFILE.json DIR");
    }
    options.profile = std::string(positional[0]);
    options.dir = std::string(positional[1]);
    return Parsed::success(options);
}

std::string_view help_text() {
    return R"(usage: upssim [--writes FILE] [--name NAME] PROFILE.json DIR

Serves the simulated UPS that PROFILE.json describes on the unix socket DIR/NAME.sock
(NAME is "ups" unless given). The daemon takes it for a plugged-in UPS when it runs with
VALMON_HID_SIM=DIR. The socket appears when the UPS is plugged in and goes away when it is
unplugged.

Commands on standard input, one a line:
  set PATH VALUE  the logical value of every input and feature field at the usage path PATH
                  (e.g. 0x84:0x04/0x84:0x24/0x85:0x66); nothing is sent
  input ID        sends input report ID now, with its current values
  empty           sends an input report of no bytes, as a faulty device may
  fail            sends input that the host's read fails on, as a failing device gives
  failsetups N    the next N openings of the UPS fail every feature read, as a UPS may
                  right after it comes back on the bus (0 ends it)
  failstrings N   the next N openings of the UPS fail every string descriptor request, as a
                  UPS's may while it re-enumerates; its feature reads still answer (0 ends it)
  failwrites N    the next N report writes are refused and change nothing (0 ends it)
  silent          report reads get no answer from now on (the connection stays open), as
                  from a UPS that hangs; the reads asked meanwhile are never answered
  answer          report reads are answered again
  slow N          every reply to a report read or write or a string request leaves N
                  milliseconds after its request, as from a UPS that answers slowly; the
                  other connections and these commands are served meanwhile (0: at once)
  unplug          unplugs the UPS: the socket goes away, connections close
  plug            plugs it in again
  quit            exits
A bad command gets a message on standard error and is ignored. upssim exits with 0 on quit
or at the end of its input, and with 2 when the profile or the directory is unusable.

Profile (JSON): "descriptor" (hex, whitespace ignored), "vendor_id", "product_id", optional
"version_number" and "location_id", "strings" {index: text}, "reports" {"feature"/"input":
{report id: hex bytes, the id byte first}}, "values" {usage path: logical value}.

  --writes FILE  appends every feature report the host writes to FILE, one line each: the
                 report id in decimal, a space, the whole report (id byte first) as lower-case
                 hex digits without separators, e.g. "22 160a00"
  --name NAME    the socket's name without ".sock"
)";
}

}  // namespace valmon::upssim
