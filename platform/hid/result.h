#pragma once

#include <string>
#include <utility>
#include <variant>

namespace valmon::hid {

// A value, or the text that says why there is none. Device bytes are untrusted, so the parser
// reports what it could not accept instead of asserting.
template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(std::string why) {
        return Result(std::in_place_index<1>, std::move(why));
    }

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T& value() const& { return std::get<0>(content_); }
    T&& value() && { return std::get<0>(std::move(content_)); }

    // Only when !ok().
    const std::string& error() const { return std::get<1>(content_); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> tag, V&& v) : content_(tag, std::forward<V>(v)) {}

    std::variant<T, std::string> content_;
};

}  // namespace valmon::hid
