/*
 * Reads the arguments as flag and value pairs, each flag filling its own slot once. It then
 * requires both slots to be filled and the target to be exactly "/". Every refusal returns nullopt
 * with one line in `error`.
 */
#include "tools/installer/installer_options.h"

namespace valmon::installer {

std::optional<installer_options> parse_options(const std::vector<std::string>& args,
                                               std::string& error) {
    installer_options options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        // An odd count leaves the last flag without a value, e.g. "-pkg a -target" fails here at i
        // = 2.
        if (i + 1 >= args.size()) {
            error = "missing value after " + args[i];
            return std::nullopt;
        }
        std::string* slot = args[i] == "-pkg"      ? &options.package
                            : args[i] == "-target" ? &options.target
                                                   : nullptr;
        // An unknown flag, a repeated one ("-pkg a -pkg b") or an empty value all give the usage
        // line.
        if (slot == nullptr || !slot->empty() || args[i + 1].empty()) {
            error = "usage: installer -pkg FILE -target /";
            return std::nullopt;
        }
        *slot = args[i + 1];
    }
    if (options.package.empty() || options.target.empty()) {
        error = "usage: installer -pkg FILE -target /";
        return std::nullopt;
    }
    if (options.target != "/") {
        error = "the target must be /";
        return std::nullopt;
    }
    return options;
}

}  // namespace valmon::installer
