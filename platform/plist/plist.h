#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small C++ face of libplist: owners for trees, borrowed handles into them, and XML.
namespace valmon::plist {

class Plist;

// A node inside a tree owned by a Plist. Null when what was asked for is absent or of another
// type, so lookups chain without checks. It dangles once its owner is freed or the node is
// replaced in its parent.
class Node {
public:
    Node() = default;
    explicit Node(plist_t raw) : raw_{raw} {}

    explicit operator bool() const { return raw_ != nullptr; }
    plist_t raw() const { return raw_; }

    bool is_dict() const;
    bool is_array() const;
    bool is_integer() const;
    bool is_string() const;

    // The dictionary entry under `key`; null when this is not a dictionary or has no such key.
    Node get(const std::string& key) const;
    // Array length; 0 for anything that is not an array.
    std::size_t size() const;
    // The array element; null when out of range or not an array.
    Node at(std::size_t index) const;
    // The array's elements when every one is an integer; nullopt for any other node.
    std::optional<std::vector<std::int64_t>> integers() const;
    // The dictionary's entries in document order; none for anything that is not a dictionary.
    std::vector<std::pair<std::string, Node>> entries() const;
    // A tree of its own holding this node and all below it; null for a null node.
    Plist copy() const;

    // Integers are 64-bit signed, as the XML format holds them.
    std::optional<std::int64_t> integer() const;
    std::optional<std::string> string() const;

    // False, and nothing changed, when this node is of another type.
    bool set_integer(std::int64_t value);
    // Takes `value` into the dictionary, replacing an entry of the same key in place.
    bool set(const std::string& key, Plist value);
    bool append(Plist value);

private:
    plist_t raw_{nullptr};
};

// Sole owner of a root node and all below it.
class Plist {
public:
    Plist() = default;
    explicit Plist(plist_t raw) : raw_{raw} {}

    static Plist new_dict();
    static Plist new_array();
    static Plist new_integer(std::int64_t value);
    static Plist new_string(std::string_view value);

    explicit operator bool() const { return raw_ != nullptr; }
    Node node() const { return Node{raw_.get()}; }
    Plist copy() const;
    // Gives up ownership, for libplist calls that take the node over.
    plist_t release() { return static_cast<plist_t>(raw_.release()); }

private:
    struct Deleter {
        void operator()(void* raw) const { plist_free(static_cast<plist_t>(raw)); }
    };
    std::unique_ptr<void, Deleter> raw_;
};

// Property lists nest no deeper than this: libplist frees and writes trees recursively, so a
// deeper document from outside is refused before it is built.
inline constexpr int kMaxDepth = 64;

// The tree of an XML property list; nullopt when the text is not one (a NUL byte makes it none)
// or nests too deeply.
std::optional<Plist> from_xml(std::string_view xml);
// The published XML format, version 1.0.
std::string to_xml(Node root);

}  // namespace valmon::plist
