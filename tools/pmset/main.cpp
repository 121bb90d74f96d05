/*
 * Parses the arguments after the program name, prints the usage when they form no known command
 * and the error when applying fails, and exits with 1 in both cases.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pmset/pmset_request.h"
#include "tools/pmset/pmset_write.h"

int main(int argc, char** argv) {
    // Guards against argc == 0, so that an empty argv gives no arguments instead of a range that
    // starts past its end.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto req = valmon::pmset::parse_request(args);
    if (!req) {
        std::fwrite(valmon::pmset::kUsage.data(), 1, valmon::pmset::kUsage.size(), stderr);
        return 1;
    }
    std::string error;
    if (!valmon::pmset::apply_request(*req, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
