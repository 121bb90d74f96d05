/*
 * Checks the direct reader of watt-hour history XML against the general plist parser. A history is
 * built and written the way the daemon stores it, then edited one substring at a time. Forms the
 * direct reader accepts must give the same document, date and cells as a parse through the plist
 * tree. Every other form must be refused by the direct reader, while parse_watt_history still
 * writes exactly what the tree writes.
 */
#include "daemon/src/watthour_xml.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "daemon/src/watthour_document.h"
#include "platform/plist/plist.h"

namespace valmond {
namespace {

// A history as the daemon writes it: created on 1 March 2025, then a few stores.
std::string stored_history() {
    // Zero-initialized so unset fields are 0; tm_year counts from 1900 and tm_mon from 0, so 2 is
    // March and date() reads back as 20250301.
    std::tm today{};
    today.tm_year = 2025 - 1900;
    today.tm_mon = 2;
    today.tm_mday = 1;
    watt_history history = watt_history::create(today);
    // The test below reads this back as cells(3, 1)[14], and the value stored at cells(0, 0)[2]
    // has 18 digits, one fewer than the case the direct reader refuses.
    history.add(3, 1, 14, 405);
    history.add(3, 0, 0, 405);
    history.add(0, 0, 2, 123456789012345678);
    return valmon::plist::to_xml(history.to_plist().node());
}

// Replaces only the first match of from; a missing pattern fails the test and returns the text
// unedited, so no case quietly runs on the unchanged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The document the general parser's tree writes; empty when it does not parse.
std::string tree_document(const std::string& xml) {
    const std::optional<valmon::plist::Plist> tree = valmon::plist::from_xml(xml);
    // An empty document marks a failed parse, so the comparisons below also hold when neither side
    // can read the text.
    return tree ? valmon::plist::to_xml(tree->node()) : std::string{};
}

TEST(WattHistoryXml, ReadsTheDaemonsOwnFilesAsTheGeneralParserDoes) {
    const std::string own = stored_history();
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"as written", own},
        {"without declaration and doctype",
         replaced(replaced(own, R"(<?xml version="1.0" encoding="UTF-8"?>)", ""),
                  R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
                  R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
                  "")},
        {"with CR LF line ends and no indentation",
         replaced(replaced(own, "\n\t<key>version", "\r\n<key>version"), "\t\t<integer>",
                  "<integer>")},
        {"with an empty string", replaced(own, "<string>1.0</string>", "<string></string>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<watt_history> direct = read_watt_history_xml(2025, c.xml);
        ASSERT_TRUE(direct);
        // The plist built from the direct result and the direct writer's own text must both match
        // the tree's output byte for byte, so each accepted variant is normalized to the same
        // document.
        EXPECT_EQ(valmon::plist::to_xml(direct->to_plist().node()), tree_document(c.xml));
        // Written back without a tree, as the tree's writer writes it.
        EXPECT_EQ(direct->to_xml(), tree_document(c.xml));
        EXPECT_EQ(direct->date(), "20250301");
        const auto hours = direct->cells(3, 1);
        ASSERT_TRUE(hours);
        EXPECT_EQ((*hours)[14], 405);
        const auto months = direct->cells(0, 0);
        ASSERT_TRUE(months);
        EXPECT_EQ((*months)[2], 123456789012345678);
    }
}

// Anything outside the daemon's own form is left to the general parser, which reads it as
// before: nothing the direct reader takes may read differently.
TEST(WattHistoryXml, LeavesEveryOtherFormToTheGeneralParser) {
    const std::string own = stored_history();
    // The first cell holding zero; each numeric edit below changes or removes only that one
    // number, which keeps the rest in the daemon's form.
    const std::string first_cell = "<integer>0</integer>";
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"a sign", replaced(own, first_cell, "<integer>+5</integer>")},
        {"a negative cell", replaced(own, first_cell, "<integer>-3</integer>")},
        {"a leading zero", replaced(own, first_cell, "<integer>07</integer>")},
        {"spaces around a number", replaced(own, first_cell, "<integer> 7 </integer>")},
        {"19 digits", replaced(own, first_cell, "<integer>1234567890123456789</integer>")},
        {"a real", replaced(own, first_cell, "<real>1.5</real>")},
        {"a comment", replaced(own, "<dict>", "<dict><!-- kept -->")},
        {"an entity", replaced(own, "<string>1.0</string>", "<string>1&amp;0</string>")},
        {"another key's array", replaced(own, "<key>version</key>\n\t<string>1.0</string>",
                                         "<key>other</key><array><integer>1</integer></array>")},
        {"a short array", replaced(own, first_cell, "")},
        {"a repeated key",
         replaced(own, "<key>date</key>", "<key>version</key><string>2</string><key>date</key>")},
        {"a nested dictionary",
         replaced(own, "<key>date</key>", "<key>note</key><dict/><key>date</key>")},
        {"another plist version", replaced(own, R"(<plist version="1.0">)", "<plist>")},
        {"text after the end", own + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The direct reader must refuse each variant, yet the general parser still runs; when it
        // fails, the tree's document is empty too, which the empty-string fallback matches.
        EXPECT_FALSE(read_watt_history_xml(2025, c.xml));
        const std::optional<watt_history> general = parse_watt_history(2025, c.xml);
        const std::string tree = tree_document(c.xml);
        EXPECT_EQ(general ? valmon::plist::to_xml(general->to_plist().node()) : std::string{},
                  tree);
        EXPECT_EQ(general ? general->to_xml() : std::string{}, tree);
    }
}

}  // namespace
}  // namespace valmond
