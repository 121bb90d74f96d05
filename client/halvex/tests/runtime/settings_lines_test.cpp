// The window's own line among the settings file's lines: the file in, the exact file out, and
// QSettings reading every other entry of it as before.
#include "client/halvex/core/settings_lines.h"

#include <QTest>

#include "client/halvex/core/settings_codec.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"

namespace valmon::halvex::test {

namespace {

// The key under which the window's line sits in the general section; it is the only key each test
// passes in.
const QString kKey = QStringLiteral("Preferences");
// A whole line, key and value as they go into the file; its value decodes to "new", which the
// round-trip check expects.
const QByteArray kLine = "Preferences=new";

}  // namespace

class SettingsLinesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the file before, the line to put in (empty means the key's lines are removed)
    // and the exact bytes expected after.
    void onlyTheOwnLineChanges_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("empty file")
            << QByteArray() << kLine << QByteArray("[General]\nPreferences=new\n");
        // Only "Preferences=old" is replaced; comments, a line without '=', a Latin-1 byte, a
        // trailing space, a semicolon inside a value and @Variant text all stay byte for byte.
        QTest::newRow("odd lines around it")
            << QByteArray(
                   "; a comment\n[General]\nuser=1 ; why\nPreferences=old\nno equals here\n"
                   "latin=caf\xE9\ntrail=x \nsemi=a;b\nodd=@Variant(\\0\\0\\x4\\0)\n\n[Other]\n"
                   "y=2\n")
            << kLine
            << QByteArray(
                   "; a comment\n[General]\nuser=1 ; why\nPreferences=new\nno equals here\n"
                   "latin=caf\xE9\ntrail=x \nsemi=a;b\nodd=@Variant(\\0\\0\\x4\\0)\n\n[Other]\n"
                   "y=2\n");
        // The new line goes right after the last entry, ahead of the comment and blank line that
        // lead to the next header; a last line with no line break stays that way.
        QTest::newRow("added after the section's last entry")
            << QByteArray("[General]\na=1 ; c\n# x\n\n[Other]\nb=2") << kLine
            << QByteArray("[General]\na=1 ; c\nPreferences=new\n# x\n\n[Other]\nb=2");
        QTest::newRow("added to the entries before any header")
            << QByteArray("a=1\n[Other]\nb=2\n") << kLine
            << QByteArray("a=1\nPreferences=new\n[Other]\nb=2\n");
        // A lower-case header with a trailing space still counts as the general section.
        QTest::newRow("added under an empty general header")
            << QByteArray("[general] \n[Other]\nb=2\n") << kLine
            << QByteArray("[general] \nPreferences=new\n[Other]\nb=2\n");
        // With no general section, one is put at the top, with a blank line before the first
        // existing header.
        QTest::newRow("a section of its own when there is none")
            << QByteArray("[Other]\nb=2\n") << kLine
            << QByteArray("[General]\nPreferences=new\n\n[Other]\nb=2\n");
        QTest::newRow("after a byte order mark")
            << QByteArray("\xEF\xBB\xBF[Other]\nb=2\n") << kLine
            << QByteArray("\xEF\xBB\xBF[General]\nPreferences=new\n\n[Other]\nb=2\n");
        // The added line takes the file's CRLF ending.
        QTest::newRow("line breaks of the file")
            << QByteArray("[General]\r\na=1\r\n") << kLine
            << QByteArray("[General]\r\na=1\r\nPreferences=new\r\n");
        // Text added after it would join it.
        QTest::newRow("last line open at the end")
            << QByteArray("[General]\na=\"open\nb=1") << kLine
            << QByteArray("[General]\nPreferences=new\n\n[General]\na=\"open\nb=1");
        // "[%General]" is another group, a key line inside a quoted multi-line value is part of
        // that value, and [Other]'s key is not the general one.
        QTest::newRow("not its key: another group, or inside a quoted value")
            << QByteArray(
                   "[%General]\nPreferences=x\n[General]\nnote=\"one\nPreferences=two\"\n"
                   "[Other]\nPreferences=y\n")
            << kLine
            << QByteArray(
                   "[%General]\nPreferences=x\n[General]\nnote=\"one\nPreferences=two\"\n"
                   "Preferences=new\n[Other]\nPreferences=y\n");
        // "%50" is the percent-escaped 'P'; the indent stays, and the spaced-out key and value are
        // replaced by the new line.
        QTest::newRow("its key escaped, under a lower-case header")
            << QByteArray("[general]\n  %50references = old\n") << kLine
            << QByteArray("[general]\n  Preferences=new\n");
        // Entries before any header are general too, so the first such line is replaced and the
        // later tabbed one is dropped with its line.
        QTest::newRow("a second line of its key removed")
            << QByteArray("Preferences=a\nx=1\n[General]\n\tPreferences=b\ny=2\n") << kLine
            << QByteArray("Preferences=new\nx=1\n[General]\ny=2\n");
        // Removing the key keeps its trailing comment as a line of its own.
        QTest::newRow("removed") << QByteArray("[General]\nx=1\nPreferences=a ; c\ny=2\n")
                                 << QByteArray() << QByteArray("[General]\nx=1\n; c\ny=2\n");
    }
    void onlyTheOwnLineChanges() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, after);
        const std::optional<QByteArray> written = with_general_entry_lines(before, {{kKey, line}});
        QVERIFY(written);
        QCOMPARE(*written, after);

        // Every entry except the key must decode as it did before, and the key must decode to
        // "new" unless it was removed.
        QVariantMap others = *decode_settings(before);
        others.remove(kKey);
        if (!line.isEmpty()) {
            others.insert(kKey, QStringLiteral("new"));
        }
        QCOMPARE(*decode_settings(*written), others);
    }

    // The line QSettings reads: the last of the general section's.
    void ownLineReadIsTheLast() {
        // Of three lines with the key, the one before any header and the one under [General] are
        // general; the last of them wins.
        const QByteArray file = "Preferences=a\n[Other]\nPreferences=b\n[General]\nPreferences=c\n";
        QCOMPARE(general_entry_lines(file, {kKey}),
                 (QMap<QString, QByteArray>{{kKey, QByteArray("Preferences=c")}}));
        // A key found only under another group gives an empty map.
        QCOMPARE(general_entry_lines("[Other]\nPreferences=b\n", {kKey}),
                 (QMap<QString, QByteArray>{}));
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::SettingsLinesTest)
#include "settings_lines_test.moc"
