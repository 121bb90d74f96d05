// CO2 and cost ratios: per-language defaults, the user's own ratios and the sheet's input rules.
#include "client/halvex/core/energy_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

// Renders the two CO2 ratios and then the cost ratios through g_text, so each list below reads lb,
// kg, then the six currency slots. Comparing texts checks the exact digits a user sees.
std::vector<std::string> texts(const energy_ratios& ratios) {
    std::vector<std::string> all;
    for (const float value : ratios.co2) {
        all.push_back(g_text(value));
    }
    for (const float value : ratios.cost) {
        all.push_back(g_text(value));
    }
    return all;
}

TEST(EnergyConversion, DefaultsFollowTheLanguage) {
    struct Case {
        std::string language;
        std::vector<std::string> ratios;  // lb, kg, then USD EUR GBP JPY RUB custom
    };
    // The expectations show de-AT taking the same ratios as de, and an empty language the same
    // ratios as ko. In every case the last, custom currency slot repeats the USD ratio.
    for (const Case& c : std::vector<Case>{
             {"de",
              {"0.972443", "0.4411", "0.3066", "0.221549", "0.190399", "23.7968", "9.26515",
               "0.3066"}},
             {"de-AT",
              {"0.972443", "0.4411", "0.3066", "0.221549", "0.190399", "23.7968", "9.26515",
               "0.3066"}},
             {"ko",
              {"1.17945", "0.535", "0.0928", "0.0670573", "0.0576288", "7.20267", "2.80432",
               "0.0928"}},
             {"zh-Hans",
              {"1.43342", "0.6502", "0.000791", "0.000571577", "0.000491211", "0.0613935",
               "0.0239032", "0.000791"}},
             {"",
              {"1.17945", "0.535", "0.0928", "0.0670573", "0.0576288", "7.20267", "2.80432",
               "0.0928"}},
         }) {
        EXPECT_EQ(texts(country_defaults(c.language)), c.ratios) << c.language;
    }
}

TEST(EnergyConversion, NumberTextsUseAPointInAnyLocale) {
    // The application runs with the user's locale: a comma locale must not leak into the texts
    // (where the machine has one).
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        double value;
        int digits;
        std::string text;
    };
    // At most digits decimals are kept and trailing zeros are dropped. 1.255 gives 1.25 because
    // its nearest double lies just below 1.255, while 1.256 rounds up. -0.001 gives 0 with no
    // minus sign, and 0.9995 carries into 1.
    for (const Case& c : std::vector<Case>{{1.2, 4, "1.2"},
                                           {0.4411, 4, "0.4411"},
                                           {0.972443, 4, "0.9724"},
                                           {0.0009, 2, "0"},
                                           {1.255, 2, "1.25"},
                                           {1.256, 2, "1.26"},
                                           {1000000, 2, "1000000"},
                                           {-0.001, 2, "0"},
                                           {0.9995, 2, "1"}}) {
        EXPECT_EQ(numberToString(c.value, c.digits), c.text) << c.value;
    }
    // Six significant digits, the same form as the default ratio texts above.
    EXPECT_EQ(g_text(0.221549f), "0.221549");
    // Only the number at the start is read and the rest is ignored, so 1.5kg gives 1.5. A text
    // with no leading number, or an empty one, gives 0.
    EXPECT_FLOAT_EQ(leading_number("1.5kg"), 1.5f);
    EXPECT_FLOAT_EQ(leading_number("12345.6789"), 12345.6789f);
    EXPECT_FLOAT_EQ(leading_number(".5"), 0.5f);
    EXPECT_FLOAT_EQ(leading_number("abc"), 0.0f);
    EXPECT_FLOAT_EQ(leading_number(""), 0.0f);
    // A difference of 1e-7 counts as equal; one of 1e-4 does not.
    EXPECT_TRUE(isEqualToNumer(0.1f, 0.1000001f));
    EXPECT_FALSE(isEqualToNumer(0.1f, 0.1001f));
    // Puts the saved locale back so later tests do not run with a comma separator.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// What a person types as a number is taken as that number, or refused (nothing): never read
// as another number.
TEST(EnergyConversion, RatioFieldInputRules) {
    // left is what stays in the field after the keystroke; nullopt means the keystroke is refused
    // and the field keeps its old text.
    struct Case {
        std::string typed;
        std::optional<std::string> left;
    };
    // The ends are trimmed, a comma becomes a point and leading zeros go. A trailing point is kept
    // while typing, decimals are cut to five, and at most five integer digits pass. Signs,
    // exponents, a second separator, or a space or letter among digits are refused. A text made
    // wholly of letters (abc, nan, inf) empties the field.
    for (const Case& c : std::vector<Case>{{"0.535", "0.535"},
                                           {"0.123456", "0.12345"},
                                           {"007", "7"},
                                           {".5", "0.5"},
                                           {"5.", "5."},
                                           {"1,5", "1.5"},
                                           {" 2 ", "2"},
                                           {"000012345.5", "12345.5"},
                                           {"99999.99999", "99999.99999"},
                                           {"", ""},
                                           {"  ", ""},
                                           {"1e308", std::nullopt},
                                           {".", std::nullopt},
                                           {",", std::nullopt},
                                           {"12a3", std::nullopt},
                                           {"1.2.3", std::nullopt},
                                           {"1,5.2", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"+1", std::nullopt},
                                           {"1 5", std::nullopt},
                                           {"abc", ""},
                                           {"nan", ""},
                                           {"inf", ""},
                                           {"1234567", std::nullopt},
                                           {"123456.5", std::nullopt}}) {
        EXPECT_EQ(ratio_input(c.typed), c.left) << c.typed;
    }
}

TEST(EnergyConversion, CurrencyNameInputRules) {
    // Only letters are kept, upper-cased and cut to three: eu1r gives EUR and dollar gives DOL.
    EXPECT_EQ(filter_currency_name("eu1r"), "EUR");
    EXPECT_EQ(filter_currency_name("dollar"), "DOL");
    EXPECT_EQ(filter_currency_name("1"), "");
    EXPECT_EQ(filter_currency_name(""), "");
    // The custom slot shows the user's name, or NONE when it is empty. A fixed slot ignores that
    // name, and index 9, past the six slots, falls back to USD.
    EXPECT_EQ(currency_name(kCustomCurrency, ""), "NONE");
    EXPECT_EQ(currency_name(kCustomCurrency, "CHF"), "CHF");
    EXPECT_EQ(currency_name(1, "CHF"), "EUR");
    EXPECT_EQ(currency_name(9, ""), "USD");
}

TEST(EnergyConversion, CustomRatiosFromTheFields) {
    const energy_ratios defaults = country_defaults("en");
    energy_ratios custom = no_custom_ratios();
    // Typing 1.2 into the lb field also fills the kg slot with 0.54432, that is 1.2 × 0.4536. An
    // empty text then clears both units.
    store_co2_text(custom, defaults, 0, "1.2");
    EXPECT_EQ(g_text(custom.co2[0]), "1.2");
    EXPECT_EQ(g_text(custom.co2[1]), "0.54432");
    store_co2_text(custom, defaults, 0, "");
    EXPECT_EQ(custom.co2, (std::array<float, 2>{kNoRatio, kNoRatio}));

    store_co2_text(custom, defaults, 1, "2");
    // The other way round, 2 kg becomes 2 / 0.4536 ≈ 4.40917 lb.
    EXPECT_EQ(g_text(custom.co2[0]), "4.40917");
    // The default's own text clears the custom ratio.
    store_co2_text(custom, defaults, 1, "0.535");
    EXPECT_EQ(custom.co2, (std::array<float, 2>{kNoRatio, kNoRatio}));

    store_cost_text(custom, defaults, 1, "0.5");
    // Each currency keeps its own slot, so clearing EUR at index 1 below leaves JPY at index 3 at
    // 30.
    store_cost_text(custom, defaults, 3, "30");
    EXPECT_FLOAT_EQ(custom.cost[1], 0.5f);
    store_cost_text(custom, defaults, 1, g_text(defaults.cost[1]));
    EXPECT_EQ(custom.cost[1], kNoRatio);
    EXPECT_FLOAT_EQ(custom.cost[3], 30.0f);
    // The default as a unit change writes it into the field, rounded to 4 digits, is no custom
    // ratio.
    store_cost_text(custom, defaults, 1, numberToString(defaults.cost[1], 4));
    EXPECT_EQ(custom.cost[1], kNoRatio);
    // ratio_in_effect gives the custom ratio when one is set, and otherwise the default.
    EXPECT_FLOAT_EQ(ratio_in_effect(custom.cost[3], defaults.cost[3]), 30.0f);
    EXPECT_FLOAT_EQ(ratio_in_effect(custom.cost[1], defaults.cost[1]), defaults.cost[1]);
}

}  // namespace
}  // namespace valmon::halvex
