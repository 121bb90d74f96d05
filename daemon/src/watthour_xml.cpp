/*
 * Reads and writes the one narrow form of history file that the daemon produces, without building
 * a property-list tree. A cursor walks a string_view over the text. read_watt_history_xml takes
 * the prolog, then key and value pairs until "</dict>", appending each pair to an empty history
 * for the year. It rejects the whole text at the first thing outside the form, including anything
 * but whitespace after "</plist>". direct_xml writes the same form in two passes, measuring first
 * and then appending. It gives nullopt for anything it cannot write unescaped, and to_xml then
 * falls back to the general property-list writer.
 */
#include "daemon/src/watthour_xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace valmond {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kDoctype = R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
                                      R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
constexpr std::string_view kPlistOpen = R"(<plist version="1.0">)";
// 18 digits always fit in 64 signed bits; longer numbers go to the general parser.
constexpr std::size_t kMaxDigits = 18;

// Text written as it is: printable ASCII that no XML writer escapes.
bool is_plain(std::string_view text) {
    // Empty text counts as plain, so an empty key or string element is read and written as it is.
    // Tab and newline are below 0x20, so text holding them is left to the general parser and
    // writer.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7e && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    });
}

// Reads forward through the text; every step either consumes what it expects or leaves the
// position where it was and fails.
class cursor {
public:
    explicit cursor(std::string_view text) : rest_{text} {}

    bool at_end() const { return rest_.empty(); }

    void skip_space() {
        std::size_t n = 0;
        while (n < rest_.size() &&
               (rest_[n] == ' ' || rest_[n] == '\t' || rest_[n] == '\n' || rest_[n] == '\r')) {
            ++n;
        }
        rest_.remove_prefix(n);
    }

    bool take(std::string_view literal) {
        if (!rest_.starts_with(literal)) {
            return false;
        }
        rest_.remove_prefix(literal.size());
        return true;
    }

    // Plain text up to the next tag; nullopt for anything else.
    std::optional<std::string_view> plain_text() {
        // When no '<' follows, find gives npos and substr takes the whole rest. The closing tag
        // that the caller expects then cannot match, and the read fails.
        const std::string_view text = rest_.substr(0, rest_.find('<'));
        if (!is_plain(text)) {
            return std::nullopt;
        }
        rest_.remove_prefix(text.size());
        return text;
    }

    // "0" or a number without a leading zero, sign or space.
    std::optional<std::int64_t> number() {
        std::size_t n = 0;
        std::int64_t value = 0;
        // The loop stops at the first non-digit. A nineteenth digit ends it with nullopt, and so
        // does a '-', since a sign is not a digit.
        while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') {
            value = value * 10 + (rest_[n] - '0');
            if (++n > kMaxDigits) {
                return std::nullopt;
            }
        }
        // Example: "042" has three digits starting with '0' and is refused, while "0" on its own
        // passes.
        if (n == 0 || (n > 1 && rest_[0] == '0')) {
            return std::nullopt;
        }
        rest_.remove_prefix(n);
        return value;
    }

private:
    std::string_view rest_;
};

std::optional<std::string_view> element_text(cursor& in, std::string_view open,
                                             std::string_view close) {
    // A failure after the opening tag leaves that tag consumed. Every caller then fails the whole
    // read, so nothing resumes from that position.
    if (!in.take(open)) {
        return std::nullopt;
    }
    const std::optional<std::string_view> text = in.plain_text();
    if (!text || !in.take(close)) {
        return std::nullopt;
    }
    return text;
}

// "<array>" already taken: integers up to "</array>", into `cells`.
bool integer_cells(cursor& in, std::vector<std::int64_t>& cells) {
    // The cells of the previous array are still in the buffer and must go first.
    cells.clear();
    for (;;) {
        // Whitespace is allowed between integer elements but not inside them. An immediate
        // "</array>" gives an empty array.
        in.skip_space();
        if (in.take("</array>")) {
            return true;
        }
        if (!in.take("<integer>")) {
            return false;
        }
        const std::optional<std::int64_t> value = in.number();
        if (!value || !in.take("</integer>")) {
            return false;
        }
        cells.push_back(*value);
    }
}

// One key and its value, appended to `history`. `scratch` is reused from array to array, so
// each array kept takes exactly the room of its cells.
bool read_entry(cursor& in, watt_history& history, std::vector<std::int64_t>& scratch) {
    const std::optional<std::string_view> key = element_text(in, "<key>", "</key>");
    if (!key) {
        return false;
    }
    in.skip_space();
    // A value that is neither an array nor a string element fails the read. So does a false from
    // append_cells or append_string.
    if (in.take("<array>")) {
        return integer_cells(in, scratch) &&
               history.append_cells(std::string{*key}, {scratch.begin(), scratch.end()});
    }
    const std::optional<std::string_view> text = element_text(in, "<string>", "</string>");
    return text && history.append_string(std::string{*key}, *text);
}

bool read_prolog(cursor& in) {
    in.skip_space();
    // The declaration and the doctype are optional, but each must match byte for byte. Otherwise
    // it is left unread, and the plist tag then fails to match.
    if (in.take(kDeclaration)) {
        in.skip_space();
    }
    if (in.take(kDoctype)) {
        in.skip_space();
    }
    if (!in.take(kPlistOpen)) {
        return false;
    }
    in.skip_space();
    return in.take("<dict>");
}

std::size_t decimal_size(std::int64_t value) {
    // Twenty characters hold any int64 including its sign, so 24 is enough for to_chars.
    std::array<char, 24> digits{};
    return static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr - digits.data());
}

void append_decimal(std::string& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

constexpr std::string_view kDictOpen = "<dict>\n";
// The 3 counts the newlines that the second pass appends after the declaration, the doctype and
// the plist tag.
constexpr std::size_t kTopSize =
    kDeclaration.size() + kDoctype.size() + kPlistOpen.size() + 3 + kDictOpen.size();
constexpr std::string_view kBottom = "</dict>\n</plist>\n";
constexpr std::string_view kKeyOpen = "\t<key>";
constexpr std::string_view kKeyClose = "</key>\n";
constexpr std::string_view kStringOpen = "\t<string>";
constexpr std::string_view kStringClose = "</string>\n";
constexpr std::string_view kArrayOpen = "\t<array>\n";
constexpr std::string_view kArrayClose = "\t</array>\n";
constexpr std::string_view kIntegerOpen = "\t\t<integer>";
constexpr std::string_view kIntegerClose = "</integer>\n";

}  // namespace

std::optional<std::string> watt_history::direct_xml() const {
    // An empty history goes to the general writer.
    if (entries_.empty()) {
        return std::nullopt;
    }
    // Sized first, so that the text takes one allocation of its exact size.
    std::size_t size = kTopSize + kBottom.size();
    std::vector<std::optional<std::string>> strings(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const entry& e = entries_[i];
        // A key that would need escaping sends the whole history to the general writer.
        if (!is_plain(e.key)) {
            return std::nullopt;
        }
        size += kKeyOpen.size() + e.key.size() + kKeyClose.size();
        // An entry that is not kept is written from its cells. Example: cells {5, 12} take 2 × (11
        // + 11) bytes of tags, plus 3 digits, plus 19 for the array's own tags.
        if (!e.kept) {
            size += kArrayOpen.size() + kArrayClose.size() +
                    e.cells.size() * (kIntegerOpen.size() + kIntegerClose.size());
            for (const std::int64_t cell : e.cells) {
                size += decimal_size(cell);
            }
            continue;
        }
        // A kept entry must hold a string node whose text is plain. Only kept entries fill
        // `strings`, which is how the second pass tells string entries from arrays.
        strings[i] = e.kept.node().string();
        if (!strings[i] || !is_plain(*strings[i])) {
            return std::nullopt;
        }
        size += kStringOpen.size() + strings[i]->size() + kStringClose.size();
    }

    std::string xml;
    xml.reserve(size);
    xml.append(kDeclaration).append("\n").append(kDoctype).append("\n");
    xml.append(kPlistOpen).append("\n").append(kDictOpen);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const entry& e = entries_[i];
        xml.append(kKeyOpen).append(e.key).append(kKeyClose);
        if (strings[i]) {
            xml.append(kStringOpen).append(*strings[i]).append(kStringClose);
            continue;
        }
        xml += kArrayOpen;
        for (const std::int64_t cell : e.cells) {
            xml += kIntegerOpen;
            append_decimal(xml, cell);
            xml += kIntegerClose;
        }
        xml += kArrayClose;
    }
    xml += kBottom;
    return xml;
}

std::string watt_history::to_xml() const {
    // nullopt means the history cannot be written directly, so the property-list tree is built and
    // written instead.
    if (std::optional<std::string> direct = direct_xml()) {
        return std::move(*direct);
    }
    return valmon::plist::to_xml(to_plist().node());
}

std::optional<watt_history> read_watt_history_xml(int year, std::string_view xml) {
    cursor in{xml};
    if (!read_prolog(in)) {
        return std::nullopt;
    }
    watt_history history = watt_history::empty(year);
    std::vector<std::int64_t> scratch;
    for (;;) {
        in.skip_space();
        // A "</dict>" straight after "<dict>" gives a history with no entries appended.
        if (in.take("</dict>")) {
            break;
        }
        if (!read_entry(in, history, scratch)) {
            return std::nullopt;
        }
    }
    in.skip_space();
    if (!in.take("</plist>")) {
        return std::nullopt;
    }
    in.skip_space();
    // Only whitespace may follow "</plist>".
    if (!in.at_end()) {
        return std::nullopt;
    }
    return history;
}

}  // namespace valmond
