#include "tools/upsgadget/string_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace valmon::upsgadget {
namespace {

using ::testing::HasSubstr;
using Strings = std::map<std::uint8_t, std::string>;
using Device = std::array<std::string, 3>;

// Each profile index must come out as the USB string id the composite layer gives out: 1..3
// are the device strings, set or not, and the function's strings take the ids after them.
TEST(StringLayoutTest, EveryIndexGetsItsId) {
    const struct {
        const char* what;
        Strings strings;
        Device device;
        std::vector<std::string> function;
    } cases[] = {
        {"firmware at 4 is the function's first string",
         {{1, "Maker"}, {2, "Model"}, {3, "SN1"}, {4, "FW 1"}},
         {"Maker", "Model", "SN1"},
         {"FW 1"}},
        {"firmware in the serial number", {{1, "M"}, {2, "P"}, {3, "FW"}}, {"M", "P", "FW"}, {}},
        {"no serial number", {{1, "M"}, {2, "P"}}, {"M", "P", ""}, {}},
        {"no manufacturer", {{2, "P"}}, {"", "P", ""}, {}},
        {"gaps after the device strings are filled",
         {{1, "M"}, {3, "S"}, {6, "X"}},
         {"M", "", "S"},
         {"", "", "X"}},
        {"none", {}, {"", "", ""}, {}},
    };
    for (const auto& c : cases) {
        const auto layout = layout_strings(c.strings);
        ASSERT_TRUE(layout) << c.what << ": " << layout.error();
        EXPECT_EQ(layout.value().device, c.device) << c.what;
        EXPECT_EQ(layout.value().function, c.function) << c.what;
    }
}

// The composite layer gives out ids up to 254.
TEST(StringLayoutTest, IdsEndAt254) {
    const auto last = layout_strings({{1, "M"}, {2, "P"}, {3, "S"}, {254, "Z"}});
    ASSERT_TRUE(last) << last.error();
    ASSERT_EQ(last.value().function.size(), 251u);
    EXPECT_EQ(last.value().function.back(), "Z");

    const auto beyond = layout_strings({{1, "M"}, {255, "Z"}});
    ASSERT_FALSE(beyond);
    EXPECT_THAT(beyond.error(), HasSubstr("string index 255 cannot be matched"));
}

}  // namespace
}  // namespace valmon::upsgadget
