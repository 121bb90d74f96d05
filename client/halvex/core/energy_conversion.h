#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// CO2 and cost per kWh: the per-language defaults, the user's own ratios and the live rules of
// the options sheet's fields. Texts always use "." as decimal point, whatever the locale, so a
// stored ratio reads back as the same number everywhere.
namespace valmon::halvex {

struct country_ratio {
    std::string_view locale;
    float co2_kg_per_kwh;
    float usd_per_kwh;
};

inline constexpr std::array<country_ratio, 11> g_country_ratio{{
    {"en_US", 0.535f, 0.0928f},
    {"cs_CZ", 0.5438f, 0.00164f},
    {"de_DE", 0.4411f, 0.3066f},
    {"es_ES", 0.3258f, 0.0555f},
    {"fr_FR", 0.0827f, 0.1925f},
    {"it_IT", 0.3984f, 0.3723f},
    {"ja_JP", 0.4364f, 0.002158f},
    {"pl_PL", 0.6534f, 0.001344f},
    {"ru_RU", 0.3255f, 0.000847f},
    {"sl_SI", 0.3288f, 0.001329f},
    {"zh_TW", 0.6502f, 0.000791f},
}};

// Units of currency i per US dollar: USD, EUR, GBP, JPY, RUB, custom.
inline constexpr std::array<float, 6> g_cost_exchange{1.0f,    0.7226f, 0.621f,
                                                      77.615f, 30.219f, 1.0f};
inline constexpr std::array<std::string_view, 5> g_currency_codes{"USD", "EUR", "GBP", "JPY",
                                                                  "RUB"};
inline constexpr std::size_t kCustomCurrency = 5;
inline constexpr float g_lb_scale = 0.4536f;  // kg per lb
inline constexpr float kNoRatio = -1.0f;      // a custom ratio that is not set

struct energy_ratios {
    std::array<float, 2> co2{0.0f, 0.0f};  // [0] lb, [1] kg per kWh
    std::array<float, 6> cost{};           // per kWh in currency i
};

// The defaults for a language code such as "de" or "de-CH": the first table row whose locale
// begins with its first two letters, else "en_US".
energy_ratios country_defaults(std::string_view language);
energy_ratios no_custom_ratios();

float kgToLbRatio(float kg);
float lbToKgRatio(float lb);

// The custom ratio when set, else the default.
float ratio_in_effect(float custom, float fallback);

// At most `digits` fraction digits, no trailing zeros, "." as point, "0" before a leading point.
std::string numberToString(double value, int digits);
// "%g" of the value, as C writes it in the "C" locale.
std::string g_text(float value);
bool isEqualToNumer(float a, float b);
// The number at the start of a text ("1.5kg" gives 1.5); 0 when it starts with none.
float leading_number(std::string_view text);

// The ratio field's text after an edit, when what was typed is a number the field takes: digits
// with at most one point ("." or ","), at most five digits before it (the largest ratio is
// 99999.99999); the integer part without leading zeros, "0" before a leading point, "." for ",",
// at most five fraction digits. A text without a digit or a point ("", "abc") leaves the field
// empty (no ratio of one's own). Anything else ("1e308", "1.2.3", a lone ".", "12a3", "-1", six
// integer digits) is refused: nothing.
std::optional<std::string> ratio_input(std::string_view typed);
// The custom currency name after an edit: up to three upper-case letters, inner letters only.
std::string filter_currency_name(std::string_view typed);

// The custom ratios the fields give: an empty CO2 text, or one equal to the default of its
// unit, clears both units; otherwise the other unit follows by the lb scale. The cost field
// sets or clears only its currency.
void store_co2_text(energy_ratios& custom, const energy_ratios& defaults, std::size_t unit,
                    std::string_view text);
void store_cost_text(energy_ratios& custom, const energy_ratios& defaults, std::size_t currency,
                     std::string_view text);

// The currency's name as titles and the annotation show it: the ISO code, the custom name, or
// "NONE" for an empty custom name; "USD" outside the list.
std::string currency_name(std::size_t currency, std::string_view custom_name);

}  // namespace valmon::halvex
