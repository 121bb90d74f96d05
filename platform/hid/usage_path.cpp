/*
 * Parses and prints usage paths and matches them against a tree of elements linked by parent
 * indexes. An element's path is built by following its parents up to the root and then reversing
 * the list; fields_at_path compares that path with a given one for each input or feature field
 * that has bits. kMaxPathDepth limits both the parser and the walk up the tree.
 */
#include "platform/hid/usage_path.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace valmon::hid {
namespace {

// path_of stops after collecting 33 entries. A chain that long, or a loop in the parent links, can
// therefore never equal a parsed path, which holds at most 32.
constexpr std::size_t kMaxPathDepth = 32;

std::optional<std::uint16_t> parse_number(std::string_view text) {
    int base = 10;
    // The 0x prefix needs at least one digit after it. "0x" alone stays in base 10 and fails at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Empty text, trailing characters, and values above 0xFFFF such as "0x10000" are all refused.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

UsagePath path_of(std::span<const Element> elements, std::size_t index) {
    UsagePath path;
    std::optional<std::size_t> at = index;
    // The walk ends at a root with no parent, or at a parent index outside `elements`.
    while (at && *at < elements.size() && path.size() <= kMaxPathDepth) {
        path.push_back({elements[*at].usage_page, elements[*at].usage});
        at = elements[*at].parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace

Result<UsagePath> parse_usage_path(std::string_view text) {
    UsagePath path;
    while (true) {
        const std::size_t slash = text.find('/');
        // Each part between slashes must be PAGE:USAGE, so "0x84:0x04/0x84:0x24" gives {0x84,0x04}
        // then {0x84,0x24}. An empty text or a trailing slash produces an empty part, which fails.
        const std::string_view part = text.substr(0, slash);
        const std::size_t colon = part.find(':');
        const auto page = parse_number(part.substr(0, colon));
        const auto usage =
            colon == std::string_view::npos ? std::nullopt : parse_number(part.substr(colon + 1));
        if (!page || !usage) {
            return Result<UsagePath>::failure("bad usage \"" + std::string(part) +
                                              "\" (want PAGE:USAGE, such as 0x84:0x04)");
        }
        path.push_back({*page, *usage});
        // The check comes after the push, so the 33rd part is the one refused.
        if (path.size() > kMaxPathDepth) {
            return Result<UsagePath>::failure("usage path too deep");
        }
        if (slash == std::string_view::npos) {
            return Result<UsagePath>::success(std::move(path));
        }
        text.remove_prefix(slash + 1);
    }
}

std::string format_usage_path(const UsagePath& path) {
    std::string text;
    for (const Usage& u : path) {
        char part[16];
        // %02x pads to at least two digits, and larger ids print in full. The longest part,
        // "/0xffff:0xffff", takes 15 bytes with its NUL and fits the buffer.
        std::snprintf(part, sizeof part, "%s0x%02x:0x%02x", text.empty() ? "" : "/", u.page, u.id);
        text += part;
    }
    return text;
}

std::vector<std::size_t> fields_at_path(std::span<const Element> elements, const UsagePath& path) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        // The path is rebuilt for every candidate field, so the cost grows with the number of
        // elements times the depth.
        if ((e.kind == ElementKind::input || e.kind == ElementKind::feature) && e.bit_width() > 0 &&
            path_of(elements, i) == path) {
            found.push_back(i);
        }
    }
    return found;
}

bool value_fits(const Element& element, std::int64_t value) {
    const std::uint64_t width = std::min<std::uint64_t>(element.bit_width(), 32);
    if (width == 0) {
        return false;
    }
    // The accepted range joins the signed and unsigned ranges of the width. Eight bits accept
    // -128..255, and the 32-bit cap gives -2^31..2^32-1.
    const std::int64_t low = -(std::int64_t{1} << (width - 1));
    const std::int64_t high = (std::int64_t{1} << width) - 1;
    return value >= low && value <= high;
}

}  // namespace valmon::hid
