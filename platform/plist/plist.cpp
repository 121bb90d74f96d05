/*
 * Wraps libplist so callers can read, build and write property lists with type-checked access.
 * Node is a borrowed handle whose accessors return null, nullopt, zero or false when the node is
 * absent or of another type, so lookups chain without checks. Plist owns a tree and frees it with
 * plist_free, and set and append pass a Plist's tree to its new parent through release. from_xml
 * refuses empty, oversized, NUL-bearing or too-deeply nested text before libplist parses it, and
 * to_xml writes a node back out.
 */
#include "platform/plist/plist.h"

#include <cstdlib>
#include <limits>

namespace valmon::plist {
namespace {

// libplist hands iterators and dictionary keys over to be freed by the caller.
struct Free {
    // Serves as the unique_ptr deleter below, so iterators and keys are freed on every return path
    // of the loops.
    void operator()(void* p) const { std::free(p); }
};

// Also false for a null handle, which lets every accessor take a null Node.
bool has_type(plist_t raw, plist_type type) {
    return raw != nullptr && plist_get_node_type(raw) == type;
}

// A word running past the end of the text compares unequal, because substr clips to what is left.
bool starts_with_at(std::string_view text, std::size_t pos, std::string_view word) {
    return text.substr(pos, word.size()) == word;
}

// Counts container tags the way the parser would nest them. Tags inside comments or CDATA are
// counted too: that only overestimates, which errs on the side of refusing.
bool nests_within(std::string_view xml, int limit) {
    // depth counts the array and dict tags open so far. For example, "<array><array/></array>"
    // reaches 1: the empty "<array/>" opens nothing, and the closing tag brings the count back to
    // 0.
    int depth = 0;
    for (std::size_t pos = xml.find('<'); pos != std::string_view::npos;
         pos = xml.find('<', pos + 1)) {
        const bool closing = starts_with_at(xml, pos + 1, "/");
        const std::size_t name = pos + (closing ? 2 : 1);
        if (!starts_with_at(xml, name, "array") && !starts_with_at(xml, name, "dict")) {
            continue;
        }
        if (closing) {
            // A stray closing tag never drives the count below zero, so it cannot make room for
            // extra opening tags later.
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        const std::size_t end = xml.find('>', name);
        if (end == std::string_view::npos) {
            return true;  // an unterminated tag: the parser refuses it
        }
        // A tag ending in "/>" is empty and opens nothing; with a limit of 64, the 65th open
        // container returns false.
        if (xml[end - 1] != '/' && ++depth > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool Node::is_dict() const {
    return has_type(raw_, PLIST_DICT);
}
bool Node::is_array() const {
    return has_type(raw_, PLIST_ARRAY);
}
// libplist keeps every integer, signed or not, as its 64-bit pattern in a PLIST_UINT node.
bool Node::is_integer() const {
    return has_type(raw_, PLIST_UINT);
}
bool Node::is_string() const {
    return has_type(raw_, PLIST_STRING);
}

Node Node::get(const std::string& key) const {
    // A missing key also comes back from libplist as null, which gives a null Node.
    return is_dict() ? Node{plist_dict_get_item(raw_, key.c_str())} : Node{};
}

std::size_t Node::size() const {
    return is_array() ? plist_array_get_size(raw_) : 0;
}

Node Node::at(std::size_t index) const {
    // size() is 0 for anything but an array, so this one check covers both a wrong type and an
    // index past the end, and it keeps the cast below within the array's 32-bit size.
    if (index >= size()) {
        return Node{};
    }
    return Node{plist_array_get_item(raw_, static_cast<std::uint32_t>(index))};
}

// Iterated rather than indexed: libplist finds an element of a short array by walking to it.
std::optional<std::vector<std::int64_t>> Node::integers() const {
    if (!is_array()) {
        return std::nullopt;
    }
    plist_array_iter raw_iter = nullptr;
    plist_array_new_iter(raw_, &raw_iter);
    const std::unique_ptr<void, Free> iter{raw_iter};
    std::vector<std::int64_t> out;
    out.reserve(plist_array_get_size(raw_));
    // The loop ends when libplist hands back no item. One non-integer element makes the whole
    // result nullopt, so [1, "x"] gives nullopt while [] gives an empty vector.
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(raw_, iter.get(), &item);
        if (item == nullptr) {
            return out;
        }
        const std::optional<std::int64_t> value = Node{item}.integer();
        if (!value) {
            return std::nullopt;
        }
        out.push_back(*value);
    }
}

std::vector<std::pair<std::string, Node>> Node::entries() const {
    std::vector<std::pair<std::string, Node>> out;
    if (!is_dict()) {
        return out;
    }
    plist_dict_iter raw_iter = nullptr;
    plist_dict_new_iter(raw_, &raw_iter);
    const std::unique_ptr<void, Free> iter{raw_iter};
    out.reserve(plist_dict_get_size(raw_));
    for (;;) {
        char* raw_key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(raw_, iter.get(), &raw_key, &value);
        // The key is given an owner before the end check, so every key libplist allocates is
        // freed; a null key marks the end.
        const std::unique_ptr<char, Free> key{raw_key};
        if (key == nullptr) {
            return out;
        }
        out.emplace_back(key.get(), Node{value});
    }
}

Plist Node::copy() const {
    // The deep copy belongs to the returned Plist, so it stays valid after the source tree is
    // changed or freed.
    return raw_ != nullptr ? Plist{plist_copy(raw_)} : Plist{};
}

std::optional<std::int64_t> Node::integer() const {
    if (!is_integer()) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    plist_get_uint_val(raw_, &bits);
    // The cast reinterprets the bits rather than clamping them, so the pattern stored for -42 by
    // set_integer or new_integer reads back as -42.
    return static_cast<std::int64_t>(bits);
}

std::optional<std::string> Node::string() const {
    if (!is_string()) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(raw_, &length);
    // The text is copied by the length libplist reports; a null pointer gives an empty string.
    return text == nullptr ? std::string{} : std::string(text, length);
}

bool Node::set_integer(std::int64_t value) {
    if (!is_integer()) {
        return false;
    }
    // A negative value is stored as its two's-complement bit pattern, which integer() turns back
    // into the same number.
    plist_set_uint_val(raw_, static_cast<std::uint64_t>(value));
    return true;
}

bool Node::set(const std::string& key, Plist value) {
    if (!is_dict() || !value) {
        return false;
    }
    // release hands the tree to the dictionary, which frees it from then on. A value refused above
    // is freed when this parameter goes out of scope.
    plist_dict_set_item(raw_, key.c_str(), value.release());
    return true;
}

bool Node::append(Plist value) {
    if (!is_array() || !value) {
        return false;
    }
    plist_array_append_item(raw_, value.release());
    return true;
}

Plist Plist::new_dict() {
    return Plist{plist_new_dict()};
}
Plist Plist::new_array() {
    return Plist{plist_new_array()};
}
Plist Plist::new_integer(std::int64_t value) {
    return Plist{plist_new_uint(static_cast<std::uint64_t>(value))};
}
Plist Plist::new_string(std::string_view value) {
    // A string_view need not end in NUL, so it is copied into a std::string to get a terminated C
    // string.
    return Plist{plist_new_string(std::string{value}.c_str())};
}

Plist Plist::copy() const {
    // Copying an empty Plist gives an empty one, without calling plist_copy on null.
    return raw_ ? Plist{plist_copy(static_cast<plist_t>(raw_.get()))} : Plist{};
}

std::optional<Plist> from_xml(std::string_view xml) {
    // XML allows no NUL character. libplist takes one into a key or string, which it then
    // compares and copies cut short.
    if (xml.empty() || xml.size() > std::numeric_limits<std::uint32_t>::max() ||
        xml.find('\0') != std::string_view::npos || !nests_within(xml, kMaxDepth)) {
        // Because the depth check reads the raw text, a tree deeper than kMaxDepth is never built.
        // The size bound keeps the length within the uint32_t that plist_from_xml takes.
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &raw);
    // A parse failure leaves raw null.
    if (raw == nullptr) {
        return std::nullopt;
    }
    return Plist{raw};
}

std::string to_xml(Node root) {
    if (!root) {
        // A null root writes nothing; save_file treats that empty result as a failure.
        return {};
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.raw(), &xml, &length);
    // The buffer from plist_to_xml is released with plist_to_xml_free on every return, even if
    // copying it into the string throws.
    const std::unique_ptr<char, decltype(&plist_to_xml_free)> owner{xml, &plist_to_xml_free};
    return xml == nullptr ? std::string{} : std::string(xml, length);
}

}  // namespace valmon::plist
