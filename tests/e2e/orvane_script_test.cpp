// The shutdown-script editor against the installed service, as root: scripts that escaping and
// the relay's reads cut in awkward places are stored byte for byte, and a UPS flapping its mains
// while the script is opened and saved never gets its pushes into the script.
#include <sys/stat.h>

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "platform/paths/paths.h"
#include "tests/e2e/orvane_harness.h"

namespace valmon::e2e {

namespace {

namespace fs = std::filesystem;

// `size` bytes of script with everything escaping touches: carets alone, doubled and before a
// line break, empty lines, multi-byte UTF-8; and a line break at its end.
QByteArray sample_script(std::size_t size) {
    const std::string lines[] = {
        "#!/bin/sh\n",
        "echo 'caret ^ alone, ^^ doubled, ^^^ tripled'\n",
        "\n",
        "logger \"Ausfall: Stromversorgung unterbrochen \xE2\x80\x94 f\xC3\xBCr 5 \xE2\x82\xAC\"\n",
        "echo ends with a caret ^\n",
        "\n",
        "\n",
    };
    std::string script;
    for (std::size_t i = 0; script.size() + lines[i % std::size(lines)].size() < size - 1; ++i) {
        script += lines[i % std::size(lines)];
    }
    script.append(size - 1 - script.size(), '#');
    script += '\n';
    return QByteArray::fromStdString(script);
}

// A script whose SCRIPT_SET request is `size` bytes: blank lines, which escaping doubles, between
// two commands, and a line break at its end. Even sizes need no semicolon.
QByteArray script_with_request_size(std::size_t size) {
    const std::string head = "#!/bin/sh\n";
    const std::string tail = size % 2 == 1 ? "sync;\n" : "sync\n";
    // "SCRIPT_SET\n", the head and the tail escaped ("^" before each newline), "\n\n".
    const std::size_t fixed = 11 + head.size() + 1 + tail.size() + 1 + 2;
    return QByteArray::fromStdString(head + std::string((size - fixed) / 2, '\n') + tail);
}

std::size_t request_size(const QByteArray& script) {
    std::string escaped;
    add_escape_char(script.toStdString(), escaped);
    return std::string_view{"SCRIPT_SET\n"}.size() + escaped.size() + 2;
}

// A script of a usual size: the pushes meet its replies all the same, and each round stays short.
constexpr std::size_t kFloodScriptSize = 2000;

// About 40 ms a round here. A sanitizer build's daemon serves the flood an order of magnitude
// slower, and there a tenth of the rounds checks the same paths for memory faults.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFloodRounds = 50;
#else
constexpr int kFloodRounds = 500;
#endif

}  // namespace

class OrvaneScriptTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedSystem> m_system;
    std::unique_ptr<OrvaneApp> m_app;

    bool open_unlocked_page() {
        m_system = std::make_unique<SimulatedSystem>(service::installed);
        m_app = std::make_unique<OrvaneApp>();
        return m_system->start() && m_app->open_unlocked_config_page();
    }

    // Opens the editor, replaces its text and saves: true when the store was confirmed and the
    // hook script holds exactly the text.
    bool store_script(const QByteArray& script) {
        button("m_button_external_cmd")->click();
        if (!m_app->changes_answered()) {
            return false;
        }
        m_app->find<QPlainTextEdit>("m_scrollview_script_editor")
            ->setPlainText(QString::fromUtf8(script));
        button("m_button_save_script")->click();
        if (!m_app->changes_answered()) {
            return false;
        }
        const std::optional<std::string> stored = file_text(paths::hook_script());
        return m_app->prompt().shown.empty() &&
               !m_app->find<QDialog>("m_panel_script_editor")->isVisible() && stored &&
               *stored == script.toStdString();
    }

    QPushButton* button(const char* outlet) const { return m_app->find<QPushButton>(outlet); }

    // The script stored as another client stores it, straight through the privileged socket.
    static bool store_elsewhere(const std::string& script) {
        return has_line(
            exchange(paths::privileged_socket(), script_set_request(script), "SCRIPT_SET\n"),
            "error_id=1");
    }

private slots:
    void cleanup() {
        m_app.reset();
        m_system.reset();
    }

    // 40000 bytes that escaping touches everywhere, and a request one byte longer than the relay
    // reads at once, whose last newline (the script's own) must still reach the daemon at once.
    void scriptIsStoredByteForByte() {
        QVERIFY(open_unlocked_page());
        const QByteArray long_one = sample_script(40000);
        QCOMPARE(long_one.size(), 40000);
        const QByteArray read_apart = script_with_request_size(65537);
        QCOMPARE(request_size(read_apart), std::size_t{65537});
        QVERIFY(read_apart.size() <= 40960);
        for (const QByteArray& script : {long_one, read_apart}) {
            QVERIFY(store_script(script));
            // Opened again, the editor shows what is stored.
            button("m_button_external_cmd")->click();
            QVERIFY(m_app->changes_answered());
            QCOMPARE(m_app->find<QPlainTextEdit>("m_scrollview_script_editor")->toPlainText(),
                     QString::fromUtf8(script));
            button("m_button_cancel_script")->click();
        }
    }

    // A script stored elsewhere with what the editor shows in its own way (other line ends, a
    // no-break space, a line separator, a byte-order mark): opened and saved as it is, it stays
    // byte for byte; a line the user adds ends with "\n" and leaves the rest as it was.
    void untouchedBytesStayAsTheyWere_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("line ends and separators") << QByteArray(
            "#!/bin/sh\r\necho dos\r\necho mac\recho\xC2\xA0nbsp\xE2\x80\xA8"
            "same line\n\r\n");
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF#!/bin/sh\necho \xEF\xBB\xBF\xC2\x85 kept\n");
    }
    void untouchedBytesStayAsTheyWere() {
        QFETCH(QByteArray, script);
        QVERIFY(open_unlocked_page());
        QVERIFY(store_elsewhere(script.toStdString()));
        auto* editor = m_app->find<QPlainTextEdit>("m_scrollview_script_editor");
        for (const std::string& saved : {script.toStdString(), script.toStdString() + "sync"}) {
            button("m_button_external_cmd")->click();
            QVERIFY(m_app->changes_answered());
            if (saved != script.toStdString()) {
                editor->moveCursor(QTextCursor::End);
                editor->insertPlainText(QStringLiteral("sync"));
            }
            button("m_button_save_script")->click();
            QVERIFY(m_app->changes_answered());
            QVERIFY(m_app->prompt().shown.empty());
            QCOMPARE(file_text(paths::hook_script()), std::make_optional(saved));
        }
    }

    // A script that is not UTF-8 text could only be shown changed: the editor says so, and
    // nothing can be saved over it.
    void scriptShownOnlyChangedIsNeverSaved_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("Latin-1") << QByteArray("#!/bin/sh\nlogger caf\xE9\n");
        QTest::newRow("lone surrogate") << QByteArray("#!/bin/sh\necho \xED\xA0\x80\n");
        QTest::newRow("overlong NUL") << QByteArray("#!/bin/sh\necho \xC0\x80\n");
    }
    void scriptShownOnlyChangedIsNeverSaved() {
        QFETCH(QByteArray, script);
        QVERIFY(open_unlocked_page());
        QVERIFY(store_elsewhere(script.toStdString()));
        button("m_button_external_cmd")->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        QVERIFY(m_app->prompt().shown.front().message.contains(QStringLiteral("not UTF-8")));
        QVERIFY(m_app->find<QPlainTextEdit>("m_scrollview_script_editor")->isReadOnly());
        QVERIFY(!button("m_button_save_script")->isEnabled());
        button("m_button_save_script")->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(file_text(paths::hook_script()), std::make_optional(script.toStdString()));
    }

    // A script the daemon cannot read whole opens nothing that could be saved over it, and the
    // alert says why; a missing script opens empty and editable, and saving it untouched creates
    // nothing.
    void scriptNotReadWholeIsNeverSavedOver_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("why");
        const struct {
            const char* name;
            const char* planted;
            const char* why;
        } rows[] = {
            {"over 1 MiB", "large", "larger than the 1 MiB"},
            {"FIFO", "fifo", "something other than a regular file"},
            {"directory", "directory", "something other than a regular file"},
            {"NUL byte", "nul", "NUL byte"},
            // The daemon reading its own memory from the start fails with EIO.
            {"read error", "mem", "could not read it"},
            {"missing", "", ""},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.name)
                << QString::fromLatin1(row.planted) << QString::fromLatin1(row.why);
        }
    }
    void scriptNotReadWholeIsNeverSavedOver() {
        QFETCH(QString, planted);
        QFETCH(QString, why);
        QVERIFY(open_unlocked_page());
        const std::string path = paths::hook_script();
        fs::create_directories(fs::path(path).parent_path());
        const std::string large(1024 * 1024 + 1, '#');
        const std::string nul("echo a\0b\n", 9);
        if (planted == "large" || planted == "nul") {
            std::ofstream(path, std::ios::binary) << (planted == "large" ? large : nul);
        } else if (planted == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        } else if (planted == "directory") {
            fs::create_directory(path);
        } else if (planted == "mem") {
            fs::create_symlink("/proc/self/mem", path);
        }
        const fs::file_type type = fs::symlink_status(path).type();

        button("m_button_external_cmd")->click();
        QVERIFY(m_app->changes_answered());
        auto* editor = m_app->find<QPlainTextEdit>("m_scrollview_script_editor");
        QVERIFY(m_app->find<QDialog>("m_panel_script_editor")->isVisible());
        QVERIFY(editor->toPlainText().isEmpty());
        if (planted.isEmpty()) {
            QVERIFY(m_app->prompt().shown.empty());
            QVERIFY(!editor->isReadOnly());
        } else {
            QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
            const QString message = m_app->prompt().shown.front().message;
            QVERIFY2(message.contains(why), qPrintable(message));
            QVERIFY(editor->isReadOnly());
            QVERIFY(!button("m_button_save_script")->isEnabled());
        }
        button("m_button_save_script")->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(fs::symlink_status(path).type(), type);
        if (planted == "large" || planted == "nul") {
            QCOMPARE(file_text(path), std::make_optional(planted == "large" ? large : nul));
        }
    }

    // The largest script the daemon sends opens editable and is saved back whole, also when
    // escaping doubles every byte of it; a byte more is refused before anything is sent.
    void largestScriptIsSavedBack_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("commands") << sample_script(kMaxScriptSize);
        QTest::newRow("every byte escaped") << QByteArray(qsizetype(kMaxScriptSize), '\n');
    }
    void largestScriptIsSavedBack() {
        QFETCH(QByteArray, script);
        QVERIFY(open_unlocked_page());
        const std::string path = paths::hook_script();
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << script.toStdString();
        auto* editor = m_app->find<QPlainTextEdit>("m_scrollview_script_editor");
        auto* sheet = m_app->find<QDialog>("m_panel_script_editor");

        // Its first byte changed, so that what is stored shows the Save went through.
        button("m_button_external_cmd")->click();
        QVERIFY(m_app->changes_answered());
        QVERIFY(m_app->prompt().shown.empty());
        QVERIFY(!editor->isReadOnly());
        QVERIFY(button("m_button_save_script")->isEnabled());
        editor->moveCursor(QTextCursor::Start);
        editor->insertPlainText(QStringLiteral("x"));
        editor->textCursor().deleteChar();
        button("m_button_save_script")->click();
        QVERIFY(m_app->changes_answered());
        const std::string saved = "x" + script.toStdString().substr(1);
        QCOMPARE(saved.size(), kMaxScriptSize);
        QVERIFY(m_app->prompt().shown.empty());
        QVERIFY(!sheet->isVisible());
        QCOMPARE(file_text(path), std::make_optional(saved));

        button("m_button_external_cmd")->click();
        QVERIFY(m_app->changes_answered());
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral("x"));
        button("m_button_save_script")->click();
        QVERIFY(m_app->changes_answered());
        QCOMPARE(m_app->prompt().shown.size(), std::size_t{1});
        QCOMPARE(m_app->prompt().shown.front().message,
                 QStringLiteral("Script command is out of range, please reduce command size."));
        QVERIFY(sheet->isVisible());
        QCOMPARE(file_text(path), std::make_optional(saved));
    }

    // The UPS flaps its mains as fast as it can while the script is opened and saved again and
    // again: the pushes that meet the privileged replies never reach the script, every store is
    // confirmed, and the window answers throughout.
    void scriptSurvivesAMainsFlood() {
        QVERIFY(open_unlocked_page());
        const QByteArray script = sample_script(kFloodScriptSize);
        auto* editor = m_app->find<QPlainTextEdit>("m_scrollview_script_editor");
        auto* sheet = m_app->find<QDialog>("m_panel_script_editor");
        QVERIFY(store_script(script));

        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            for (bool present = false; flooding; present = !present) {
                if (!m_system->ups.set_mains(present)) {
                    return;
                }
            }
        });
        QString failed;
        int rounds = 0;
        const halvex::test::eventLoopPing ping;
        for (; rounds < kFloodRounds && failed.isEmpty(); ++rounds) {
            button("m_button_external_cmd")->click();
            if (!m_app->changes_answered()) {
                failed = QStringLiteral("no answer to the read");
            } else if (!button("m_button_save_script")->isEnabled()) {
                failed = QStringLiteral("not read");
            } else if (editor->toPlainText() != QString::fromUtf8(script)) {
                failed = QStringLiteral("read as something else");
            } else {
                button("m_button_save_script")->click();
                const bool answered = m_app->changes_answered();
                const std::optional<std::string> stored = file_text(paths::hook_script());
                if (!answered || sheet->isVisible() || !m_app->prompt().shown.empty()) {
                    failed = QStringLiteral("store not confirmed");
                } else if (!stored || *stored != script.toStdString()) {
                    failed = QStringLiteral("stored as something else");
                }
            }
        }
        flooding = false;
        flood.join();
        // Every power event changes the toolbar: the window still answers all along.
        QVERIFY2(ping.longest() < halvex::test::kAnswerMs,
                 qPrintable(QStringLiteral("the window was away %1 ms").arg(ping.longest())));
        QVERIFY2(failed.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2").arg(rounds).arg(failed)));
        QVERIFY(m_app->prompt().shown.empty());
        QVERIFY(m_system->ups.set_mains(true));
    }
};

}  // namespace valmon::e2e

int main(int argc, char** argv) {
    return valmon::e2e::run_orvane_test<valmon::e2e::OrvaneScriptTest>(argc, argv);
}

#include "orvane_script_test.moc"
