/*
 * Tests Preferences round trips in a temporary directory, and the number and boolean readers of
 * prefs_values. The file tests reopen what they committed, or compare the file's raw text after a
 * refused open, so they check what reached disk and not only the in-memory dictionary.
 */
#include "platform/prefs/preferences.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fs/atomic_file.h"
#include "platform/prefs/prefs_values.h"
#include "tests/support/temp_dir.h"

namespace valmon::prefs {
namespace {

class PrefsFile : public ::testing::Test {
protected:
    std::string text(const std::string& path) const {
        std::string out;
        EXPECT_TRUE(fs::read_file(path, out, 1 << 20));
        return out;
    }

    test_support::TempDir dir_{"vmprefs"};
};

TEST_F(PrefsFile, MissingFileOpensEmptyAndCommitCreatesItsDirectory) {
    // The path lies two levels below the temporary directory, so commit must create
    // var/lib/valmond itself.
    const std::string path = dir_.file("/var/lib/valmond/PowerManagement.plist");
    auto prefs = Preferences::open(path);
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->exists());
    EXPECT_FALSE(prefs->get("UPS Power"));

    plist::Plist ups = plist::Plist::new_dict();
    ups.node().set("Automatic Restart On Power Loss", new_boolean(true));
    ups.node().set("Hibernate Mode", plist::Plist::new_integer(25));
    prefs->set("UPS Power", std::move(ups));
    // A top-level string gives dictionary() a value of the wrong type to reject after reopening.
    prefs->set("Other", plist::Plist::new_string("x"));
    ASSERT_TRUE(prefs->commit());
    EXPECT_TRUE(prefs->exists());

    // Reopening from disk shows that the commit wrote the file and did not only update the object.
    const auto again = Preferences::open(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->exists());
    const plist::Node read = again->dictionary("UPS Power");
    EXPECT_EQ(boolean_value(read.get("Automatic Restart On Power Loss")), true);
    EXPECT_EQ(int32_value(read.get("Hibernate Mode")), 25);
    // A value of another type is no dictionary.
    EXPECT_TRUE(again->get("Other"));
    EXPECT_FALSE(again->dictionary("Other"));
}

TEST_F(PrefsFile, AFileThatIsNoDictionaryIsNeitherOpenedNorOverwritten) {
    for (const std::string content :
         {"not a plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"}) {
        const std::string path = dir_.file("/PowerManagement.plist");
        ASSERT_TRUE(fs::write_file_atomically(path, content, 0644));
        EXPECT_FALSE(Preferences::open(path)) << content;
        EXPECT_EQ(text(path), content);
    }
}

TEST(PrefsValues, NumbersReadAsInt32AndOtherTypesAreNoNumber) {
    using limits = std::numeric_limits<std::int32_t>;
    const struct {
        plist::Plist node;
        std::optional<std::int32_t> value;
    } cases[] = {
        {plist::Plist::new_integer(42), 42},
        {plist::Plist::new_integer(-2), -2},
        {plist::Plist::new_integer(std::int64_t{1} << 40), limits::max()},
        {plist::Plist::new_integer(-(std::int64_t{1} << 40)), limits::min()},
        {plist::Plist{plist_new_real(7.9)}, 7},
        {plist::Plist{plist_new_real(-1e12)}, limits::min()},
        {new_boolean(true), std::nullopt},
        {plist::Plist::new_string("5"), std::nullopt},
        {plist::Plist{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // 2^40 and -2^40 clamp to the int32 limits, 7.9 truncates to 7, and -1e12 clamps to the
        // minimum; a boolean, a string or an empty Plist give nullopt.
        EXPECT_EQ(int32_value(c.node.node()), c.value) << plist::to_xml(c.node.node());
    }
    EXPECT_EQ(boolean_value(new_boolean(false).node()), false);
    // An integer 1 is not a boolean: unlike enabled_value, boolean_value does not fall back to
    // numbers.
    EXPECT_EQ(boolean_value(plist::Plist::new_integer(1).node()), std::nullopt);
}

}  // namespace
}  // namespace valmon::prefs
