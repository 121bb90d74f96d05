/*
 * Converts energy into CO2 and cost, and reads and writes the ratio fields. country_defaults picks
 * a row of g_country_ratio by the language's first two letters and derives ratios for both CO2
 * units and every currency. Custom ratios use kNoRatio for "not set", and ratio_in_effect then
 * falls back to the default. Typed text is filtered by ratio_input and filter_currency_name, read
 * by leading_number, and stored by store_co2_text and store_cost_text, which reset a value equal
 * to the default. Numbers are written by numberToString and compared through their g_text form.
 */
#include "client/halvex/core/energy_conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace valmon::halvex {

namespace {

bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text with the runs of `keep` characters trimmed from both ends; then the first
// occurrence of what lies between removed, so only the two outer runs remain.
template <typename Keep>
std::string outer_runs(std::string_view text, Keep keep) {
    std::size_t begin = 0;
    // Example with is_letter: in "USD/EUR", begin stops at '/' (3) and end at 4, so "/" is removed
    // and "USDEUR" is returned.
    while (begin < text.size() && keep(text[begin])) {
        ++begin;
    }
    std::size_t end = text.size();
    while (end > begin && keep(text[end - 1])) {
        --end;
    }
    std::string result{text};
    if (end > begin) {
        const std::string inner{text.substr(begin, end - begin)};
        // Every character before begin is kept and inner starts with one that is not, so find
        // lands on begin itself.
        result.erase(result.find(inner), inner.size());
    }
    return result;
}

// A field showing the default as `changeCo2Unit` or `changeCostUnit` writes it (4 digits) still
// means the default, not a custom ratio rounded from it.
bool names_default(std::string_view text, float value, float fallback) {
    // A field showing numberToString(fallback, 4) equals that text, so it counts as the default
    // even when reading it back does not give fallback exactly.
    return text.empty() || isEqualToNumer(value, fallback) || text == numberToString(fallback, 4);
}

}  // namespace

energy_ratios country_defaults(std::string_view language) {
    // A language shorter than two characters, or one with no matching row, uses row 0.
    const std::string_view prefix = language.substr(0, 2);
    const auto row =
        std::find_if(g_country_ratio.begin(), g_country_ratio.end(),
                     [prefix](const country_ratio& r) { return r.locale.substr(0, 2) == prefix; });
    const country_ratio& chosen =
        prefix.size() == 2 && row != g_country_ratio.end() ? *row : g_country_ratio[0];
    energy_ratios ratios;
    // Entry 0 is the country's kg figure divided by g_lb_scale and entry 1 is the figure itself.
    // store_co2_text keeps custom values in the same relation.
    ratios.co2 = {kgToLbRatio(chosen.co2_kg_per_kwh), chosen.co2_kg_per_kwh};
    for (std::size_t i = 0; i < ratios.cost.size(); ++i) {
        // Each currency's cost ratio is the country's usd_per_kwh times that currency's
        // g_cost_exchange.
        ratios.cost[i] = g_cost_exchange[i] * chosen.usd_per_kwh;
    }
    return ratios;
}

energy_ratios no_custom_ratios() {
    energy_ratios ratios;
    ratios.co2.fill(kNoRatio);
    ratios.cost.fill(kNoRatio);
    return ratios;
}

float kgToLbRatio(float kg) {
    return kg / g_lb_scale;
}

float lbToKgRatio(float lb) {
    return lb * g_lb_scale;
}

float ratio_in_effect(float custom, float fallback) {
    return custom != kNoRatio ? custom : fallback;
}

std::string numberToString(double value, int digits) {
    std::array<char, 64> buffer{};
    // The value is written in fixed notation with `digits` decimals, then trailing zeros and a
    // bare point are removed. With 2 digits, 2.50 becomes "2.5" and 3.00 becomes "3". -0.001
    // becomes "-0.00", is trimmed to "-0", and is returned as "0".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, digits);
    if (error != std::errc{}) {
        // Only a value too long for the 64-character buffer in fixed notation fails, and it reads
        // "0".
        return "0";
    }
    std::string text{buffer.data(), end};
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text == "-0" ? "0" : text;
}

std::string g_text(float value) {
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                      std::chars_format::general, 6);
    // Six significant digits in general notation; empty if the conversion fails.
    return error == std::errc{} ? std::string{buffer.data(), end} : std::string{};
}

bool isEqualToNumer(float a, float b) {
    // Floats that differ only beyond six significant digits count as equal.
    return g_text(a) == g_text(b);
}

float leading_number(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return 0.0f;
    }
    std::string number{text.substr(start)};
    // from_chars takes neither a leading "+" nor a bare leading point.
    if (!number.empty() && number.front() == '+') {
        number.erase(0, 1);
    }
    if (!number.empty() && number.front() == '.') {
        number.insert(0, "0");
    }
    float value = 0.0f;
    // from_chars stops at the first character that is not part of the number, so "12abc" reads 12.
    // Unparsable or non-finite input reads 0.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc{} && std::isfinite(value) ? value : 0.0f;
}

std::optional<std::string> ratio_input(std::string_view typed) {
    // Nothing of a number in it (blanks, letters, signs alone): the field empties, and the
    // default ratio applies again.
    if (typed.find_first_of("0123456789.,") == std::string_view::npos) {
        return std::string{};
    }
    const std::size_t begin = typed.find_first_not_of(' ');
    // The check above guarantees a digit or separator, so begin is never npos here.
    const std::string_view text = typed.substr(begin, typed.find_last_not_of(' ') - begin + 1);
    // A comma or a point is the decimal separator, and only the first one counts. A second
    // separator makes the fraction fail the digit check, so "1.2.3" gives nullopt.
    const std::size_t point = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), is_digit);
    };
    // A letter anywhere, or a lone separator, rejects the input, and the field keeps its previous
    // text.
    if (!digits(whole) || !digits(fraction) || whole.size() + fraction.size() == 0) {
        return std::nullopt;
    }
    // Leading zeros are dropped before counting, which allows at most five integer digits. "007"
    // becomes "7", and "123456" is refused.
    const std::size_t significant = whole.find_first_not_of('0');
    const std::string_view integer =
        significant == std::string_view::npos ? std::string_view{} : whole.substr(significant);
    if (integer.size() > 5) {
        return std::nullopt;
    }
    const std::string whole_text{integer.empty() ? std::string_view{"0"} : integer};
    if (point == std::string_view::npos) {
        return whole_text;
    }
    // The fraction is cut to five digits, so " 0012,345678 " gives "12.34567", and "5," gives
    // "5.".
    return whole_text + "." + std::string{fraction.substr(0, 5)};
}

std::string filter_currency_name(std::string_view typed) {
    // Example: "us dollar" loses its first inner non-letter stretch, becoming "usdollar", and is
    // cut and uppercased to "USD".
    std::string name = outer_runs(typed, is_letter).substr(0, 3);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return name;
}

void store_co2_text(energy_ratios& custom, const energy_ratios& defaults, std::size_t unit,
                    std::string_view text) {
    // CO2 has only units 0 and 1.
    if (unit > 1) {
        return;
    }
    const float value = leading_number(text);
    // A default value clears both units at once, so neither keeps a custom value for the other to
    // be derived from.
    if (names_default(text, value, defaults.co2[unit])) {
        custom.co2.fill(kNoRatio);
        return;
    }
    custom.co2[unit] = value;
    // The other unit is derived through g_lb_scale: a value v in unit 0 becomes v * g_lb_scale in
    // unit 1, and the reverse divides.
    custom.co2[1 - unit] = unit == 0 ? lbToKgRatio(value) : kgToLbRatio(value);
}

void store_cost_text(energy_ratios& custom, const energy_ratios& defaults, std::size_t currency,
                     std::string_view text) {
    if (currency >= custom.cost.size()) {
        return;
    }
    const float value = leading_number(text);
    // A default value resets only this currency's custom ratio.
    custom.cost[currency] = names_default(text, value, defaults.cost[currency]) ? kNoRatio : value;
}

std::string currency_name(std::size_t currency, std::string_view custom_name) {
    if (currency < g_currency_codes.size()) {
        return std::string{g_currency_codes[currency]};
    }
    // Only an index past the listed codes reaches here. kCustomCurrency shows the typed name, or
    // "NONE" when it is empty, and any other index falls back to the first code.
    if (currency == kCustomCurrency) {
        return custom_name.empty() ? std::string{"NONE"} : std::string{custom_name};
    }
    return std::string{g_currency_codes[0]};
}

}  // namespace valmon::halvex
