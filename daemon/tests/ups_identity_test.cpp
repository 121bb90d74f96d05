#include "daemon/src/dev/ups_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace valmond {
namespace {

// Whether a UPS found again is the unit that was told to turn off: what both reported must
// agree, and a name one of them could not read tells nothing; a name one of them has no string
// for is a difference.
TEST(UpsIdentity, OnlyWhatBothReportedIsCompared) {
    const std::string unit = make_ups_identity("f055:0001", {"SIMUPS 1500", "FW 2.10", "SN01"});
    const std::string unread = make_ups_identity("f055:0001", {"", "", ""});
    const struct {
        const char* name;
        std::string other;
        bool same;
    } cases[] = {
        {"the same names", make_ups_identity("f055:0001", {"SIMUPS 1500", "FW 2.10", "SN01"}),
         true},
        {"no name read", unread, true},
        {"the serial not read", make_ups_identity("f055:0001", {"SIMUPS 1500", "FW 2.10", ""}),
         true},
        {"another serial", make_ups_identity("f055:0001", {"SIMUPS 1500", "FW 2.10", "SN02"}),
         false},
        {"another product, its serial not read",
         make_ups_identity("f055:0001", {"SIMUPS 1000F", "", ""}), false},
        {"no serial string at all",
         make_ups_identity("f055:0001", {"SIMUPS 1500", "FW 2.10", kNameNotOffered}), false},
        {"another product id, no name read", make_ups_identity("f055:0002", {"", "", ""}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_ups_unit(unit, c.other), c.same);
        EXPECT_EQ(same_ups_unit(c.other, unit), c.same);
    }
    // A driver that cannot tell one unit from another names none.
    EXPECT_TRUE(same_ups_unit("", ""));
    EXPECT_TRUE(same_ups_unit(unread, unread));
}

}  // namespace
}  // namespace valmond
