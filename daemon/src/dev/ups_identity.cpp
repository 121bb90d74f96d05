/*
 * Builds an identity text with one line per item, and compares two such texts line by line: the
 * first line must match exactly, and each later line is compared only where both are non-empty.
 */
#include "daemon/src/dev/ups_identity.h"

#include <algorithm>
#include <vector>

namespace valmond {
namespace {

// The result is never empty: "" gives one empty line and a trailing newline gives a last empty
// one, so front() below is always valid.
std::vector<std::string_view> lines_of(std::string_view identity) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = identity.find('\n');
        lines.push_back(identity.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        identity.remove_prefix(end + 1);
    }
}

}  // namespace

std::string make_ups_identity(std::string_view ids, std::initializer_list<std::string_view> names) {
    std::string identity{ids};
    for (const std::string_view name : names) {
        identity += '\n';
        identity += name;
    }
    return identity;
}

bool same_ups_unit(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> x = lines_of(a);
    const std::vector<std::string_view> y = lines_of(b);
    if (x.front() != y.front()) {
        return false;
    }
    // Lines beyond the shorter text are not compared, so an identity with lines ids and A matches
    // one with ids, A and S1.
    for (std::size_t i = 1; i < std::min(x.size(), y.size()); ++i) {
        if (!x[i].empty() && !y[i].empty() && x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace valmond
