/*
 * Tests the plist wrapper and its file helpers: byte-exact round trips through XML, type-checked
 * access that yields null instead of failing, building and replacing entries, all-or-nothing
 * integer arrays, and entries listed in document order. Further tests cover refusal of malformed,
 * NUL-bearing and too-deeply nested input. The file tests run in a temporary directory and check
 * each load_status as well as the contents and mode of a saved file.
 */
#include "platform/plist/plist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "platform/plist/plist_file.h"
#include "tests/support/temp_dir.h"

namespace valmon::plist {
namespace {

// This matches the header to_xml writes, so documents built on it compare equal byte for byte
// after a round trip.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

std::string document(std::string_view body) {
    return std::string{kHeader} + std::string{body} + "</plist>\n";
}

// For depth 3 this gives "<array><array><array></array></array></array>", nesting exactly depth
// containers.
std::string nested_arrays(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) {
        body += "<array>";
    }
    for (int i = 0; i < depth; ++i) {
        body += "</array>";
    }
    return document(body);
}

TEST(PlistXml, ReadsAndWritesTheSameXml) {
    // Tabs, newlines and key order follow to_xml's output so the comparison below can be exact.
    // The integers include both 64-bit extremes, to show that unsigned storage still round-trips
    // signed values.
    const std::string xml = document(
        "<dict>\n"
        "\t<key>version</key>\n"
        "\t<string>1.0</string>\n"
        "\t<key>2026</key>\n"
        "\t<array>\n"
        "\t\t<integer>0</integer>\n"
        "\t\t<integer>-42</integer>\n"
        "\t\t<integer>9223372036854775807</integer>\n"
        "\t\t<integer>-9223372036854775808</integer>\n"
        "\t</array>\n"
        "\t<key>empty</key>\n"
        "\t<array/>\n"
        "</dict>\n");
    const std::optional<Plist> parsed = from_xml(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(to_xml(parsed->node()), xml);

    // A key made of digits is still a text key.
    const Node numbers = parsed->node().get("2026");
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers.at(1).integer(), -42);
    EXPECT_EQ(numbers.at(2).integer(), INT64_MAX);
    EXPECT_EQ(numbers.at(3).integer(), INT64_MIN);
    EXPECT_EQ(parsed->node().get("version").string(), "1.0");
}

TEST(PlistXml, AccessIsTypeChecked) {
    const std::optional<Plist> parsed = from_xml(
        document("<dict><key>s</key><string>x</string><key>a</key><array><real>1.5</real></array>"
                 "</dict>"));
    ASSERT_TRUE(parsed);
    // Each access on a missing key or a wrong type below yields null, nullopt, zero or false
    // rather than failing.
    Node root = parsed->node();
    EXPECT_FALSE(root.get("missing"));
    EXPECT_FALSE(root.get("s").get("s"));
    EXPECT_FALSE(root.get("s").integer());
    EXPECT_EQ(root.get("s").size(), 0u);
    EXPECT_FALSE(root.get("s").at(0));
    // The array holds one element, so index 1 is out of range; element 0 is a real, which
    // integer() refuses.
    EXPECT_FALSE(root.get("a").at(1));
    EXPECT_FALSE(root.get("a").at(0).integer());
    EXPECT_FALSE(root.get("a").string());

    Node text = root.get("s");
    EXPECT_FALSE(text.set_integer(5));
    // A refused set_integer leaves the string node unchanged.
    EXPECT_EQ(text.string(), "x");
    EXPECT_FALSE(text.append(Plist::new_integer(1)));
    EXPECT_FALSE(text.set("k", Plist::new_integer(1)));
}

TEST(PlistXml, BuildsAndReplacesEntries) {
    Plist root = Plist::new_dict();
    Plist numbers = Plist::new_array();
    ASSERT_TRUE(numbers.node().append(Plist::new_integer(-7)));
    ASSERT_TRUE(root.node().set("n", std::move(numbers)));
    ASSERT_TRUE(root.node().set("v", Plist::new_string("a&b")));
    Node cell = root.node().get("n").at(0);
    // cell is a borrowed handle into root's tree, so setting through it changes root. The value
    // 1<<40 needs more than 32 bits.
    ASSERT_TRUE(cell.set_integer(1LL << 40));

    // A copy is independent of its source.
    const Plist copy = root.copy();
    // Replacing "n" frees the array that cell pointed into, while the copy still holds 1<<40.
    ASSERT_TRUE(root.node().set("n", Plist::new_integer(3)));
    EXPECT_EQ(copy.node().get("n").at(0).integer(), 1LL << 40);
    EXPECT_EQ(root.node().get("n").integer(), 3);

    // The "&" must be escaped in XML and read back intact.
    const std::optional<Plist> reread = from_xml(to_xml(copy.node()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->node().get("n").at(0).integer(), 1LL << 40);
    EXPECT_EQ(reread->node().get("v").string(), "a&b");
}

TEST(PlistXml, ReadsAnArrayOfIntegersWhole) {
    const std::optional<Plist> parsed = from_xml(
        document("<dict><key>n</key><array><integer>3</integer><integer>-1</integer></array>"
                 "<key>m</key><array><integer>1</integer><string>x</string></array>"
                 "<key>e</key><array/></dict>"));
    ASSERT_TRUE(parsed);
    const Node root = parsed->node();
    // One non-integer element makes the whole result nullopt. An empty array gives an empty
    // vector, and a dictionary or a null node gives nullopt.
    EXPECT_EQ(root.get("n").integers(), (std::vector<std::int64_t>{3, -1}));
    EXPECT_EQ(root.get("m").integers(), std::nullopt);
    EXPECT_EQ(root.get("e").integers(), std::vector<std::int64_t>{});
    EXPECT_EQ(root.integers(), std::nullopt);
    EXPECT_EQ(Node{}.integers(), std::nullopt);
}

TEST(PlistXml, ListsEntriesInDocumentOrderAndCopiesSubtrees) {
    const std::optional<Plist> parsed = from_xml(document(
        "<dict><key>z</key><integer>1</integer><key>a</key><array><string>x</string></array>"
        "<key>m</key><dict/></dict>"));
    ASSERT_TRUE(parsed);
    // Entries come in document order, so "z" comes before "a" rather than being sorted.
    const auto entries = parsed->node().entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "z");
    EXPECT_EQ(entries[0].second.integer(), 1);
    EXPECT_EQ(entries[1].first, "a");
    EXPECT_EQ(entries[2].first, "m");
    EXPECT_TRUE(entries[2].second.is_dict());
    EXPECT_TRUE(parsed->node().get("z").entries().empty());
    EXPECT_TRUE(Node{}.entries().empty());

    // A copy outlives its source and is written the same.
    Plist copy = entries[1].second.copy();
    // The XML is captured before "a" is replaced, because replacing it frees the array that
    // entries[1].second points into.
    const std::string xml = to_xml(entries[1].second);
    ASSERT_TRUE(parsed->node().set("a", Plist::new_integer(2)));
    // The copy still writes the same text after its source is gone.
    EXPECT_EQ(to_xml(copy.node()), xml);
    EXPECT_EQ(copy.node().at(0).string(), "x");
    EXPECT_FALSE(Node{}.copy());
}

TEST(PlistXml, RefusesWhatIsNotAPropertyList) {
    const std::string valid = document("<dict><key>a</key><integer>1</integer></dict>");
    // Empty text, plain text, a document cut in half, an unclosed dict and mismatched tags are
    // each refused.
    for (const std::string& text : {
             std::string{},
             std::string{"not xml at all"},
             valid.substr(0, valid.size() / 2),
             document("<dict><key>a</key><integer>1</integer>"),
             document("<array><integer>1</integer></dict>"),
         }) {
        EXPECT_FALSE(from_xml(text)) << text;
    }
}

// libplist would read a key or string on to its length but copy it only up to the NUL.
TEST(PlistXml, ANulByteIsRefused) {
    using namespace std::string_literals;
    // The first three cases have a raw NUL byte in a key, in a string and after the document, and
    // each is caught by the NUL scan. The fourth uses a character reference, which has no NUL
    // byte, so the parser itself refuses it.
    EXPECT_FALSE(from_xml(document("<dict><key>a\0b</key><integer>1</integer></dict>\n"s)));
    EXPECT_FALSE(from_xml(document("<string>2025\0\x11</string>\n"s)));
    EXPECT_FALSE(from_xml(document("<array/>\n"s) + '\0'));
    EXPECT_FALSE(from_xml(document("<string>&#0;</string>\n"s)));
}

TEST(PlistXml, DeepNestingIsRefusedBeforeItIsBuilt) {
    // Exactly kMaxDepth levels parse, while one more is refused by the text scan.
    EXPECT_TRUE(from_xml(nested_arrays(kMaxDepth)));
    EXPECT_FALSE(from_xml(nested_arrays(kMaxDepth + 1)));
    // Deep enough to overflow the stack when libplist frees or writes the tree.
    EXPECT_FALSE(from_xml(nested_arrays(1'000'000)));
    // White space between tags does not count, and the inner "<array/>" is empty, so this nests
    // only one level deep.
    EXPECT_TRUE(from_xml(document("<array>" + std::string(1000, ' ') + "<array/></array>")));
}

class PlistFileTest : public ::testing::Test {
protected:
    void write(const std::string& name, std::string_view text) const {
        ASSERT_TRUE(fs::write_file_atomically(dir_.file("/" + name), text, 0644));
    }

    test_support::TempDir dir_{"plist"};
};

TEST_F(PlistFileTest, LoadTellsMissingUnreadableAndMalformedApart) {
    write("good.plist", document("<dict/>"));
    write("bad.plist", "<plist><dict>");
    // The padding takes this file past the 200-byte limit used below, even though the document
    // alone is valid.
    write("big.plist", document("<dict/>") + std::string(100, ' '));
    // A directory exists but is not a regular file, so it loads as unreadable.
    ASSERT_EQ(::mkdir(dir_.file("/dir.plist").c_str(), 0755), 0);

    Plist out;
    EXPECT_EQ(load_file(dir_.file("/none.plist"), out, 4096), load_status::missing);
    EXPECT_EQ(load_file(dir_.file("/dir.plist"), out, 4096), load_status::unreadable);
    EXPECT_EQ(load_file(dir_.file("/bad.plist"), out, 4096), load_status::malformed);
    EXPECT_EQ(load_file(dir_.file("/big.plist"), out, 200), load_status::malformed);
    // out is still empty after four failed loads, because it is set only on ok.
    EXPECT_FALSE(out);
    EXPECT_EQ(load_file(dir_.file("/good.plist"), out, 4096), load_status::ok);
    EXPECT_TRUE(out.node().is_dict());
}

TEST_F(PlistFileTest, SaveReplacesTheFileWithItsXml) {
    const std::string path = dir_.file("/out.plist");
    write("out.plist", "old");
    Plist root = Plist::new_dict();
    ASSERT_TRUE(root.node().set("k", Plist::new_integer(9)));
    // Saving over an existing file replaces it, and the mode is checked below with the file-type
    // bits masked off.
    ASSERT_TRUE(save_file(path, root.node(), 0640));

    std::string text;
    ASSERT_TRUE(fs::read_file(path, text, 4096));
    EXPECT_EQ(text, to_xml(root.node()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A missing parent directory makes the atomic write fail, and a null root fails before any
    // write.
    EXPECT_FALSE(save_file(dir_.file("/no/such/dir.plist"), root.node(), 0644));
    EXPECT_FALSE(save_file(path, Node{}, 0644));
}

}  // namespace
}  // namespace valmon::plist
