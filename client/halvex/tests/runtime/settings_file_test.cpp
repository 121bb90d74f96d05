// The settings file's odd shapes and places, through the preferences the window uses: TMPDIR
// never needed, nothing left behind, a link to a file not yet made, foreign keys QSettings
// would not write back as they were, and a FIFO.
#include "client/halvex/core/settings_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <chrono>
#include <random>
#include <thread>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/runtime/blocked_settings.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "client/halvex/tests/runtime/scratch_places.h"

namespace valmon::halvex::test {

namespace {

QString settings_dir() {
    return QFileInfo(settings_file()).absolutePath();
}

bool write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray text_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

}  // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QDir(settings_dir()).removeRecursively();
        QVERIFY(preferences::setPreferencesValue(2, kPrefToolbarPage));
    }

    // Read and stored whatever TMPDIR is, and nothing is left there or beside the file.
    void settingsNeedNoTmpdir_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("missing") << false;
        QTest::newRow("full tmpfs") << true;
    }
    void settingsNeedNoTmpdir() {
        QFETCH(bool, full);
        const unusableTmpdir tmp(full ? unusableTmpdir::kind::full : unusableTmpdir::kind::missing);
        if (!tmp.ready()) {
            QSKIP("no mount namespace for a tmpfs (needs root)");
        }
        // As a user: root could write where TMPDIR falls back to.
        const int status = exit_status_as_user([] {
            return stored(kPrefToolbarPage) == QVariant(2) &&
                   preferences::setPreferencesValue(1, kPrefConfigTabView) &&
                   preferences::getPreferences() ==
                       QVariantMap{{kPrefToolbarPage, 2}, {kPrefConfigTabView, 1}};
        });
        QCOMPARE(status, 0);
        QCOMPARE(tmp.added(), QStringList{});
        QCOMPARE(names_in(settings_dir()), QStringList{QStringLiteral("Orvane.conf")});
    }

    // Parsed afresh each time: edits of the same size, read one right after another, are each
    // read as they are.
    void equalSizedEditsReadAsTheyAre() {
        for (int i = 0; i < 100; ++i) {
            const QByteArray digit = QByteArray::number(i % 10);
            QVERIFY(write_text(settings_file(), "[General]\nx=" + digit + "\n"));
            const std::optional<QVariantMap> entries =
                read_settings_file(settings_file(), {QStringLiteral("x")});
            QVERIFY(entries);
            QCOMPARE(entries->value(QStringLiteral("x")).toByteArray(), digit);
        }
    }

    // Writers killed at any point: the next start leaves the file's directory as it was, and
    // nothing of theirs anywhere else.
    void killedWritersLeaveNothingAfterTheNextStart() {
        const test_support::TempDir tmp{"orvkill"};
        const QByteArray saved_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(tmp.path()));
        std::mt19937 random(std::random_device{}());
        for (int kill = 0; kill < 12; ++kill) {
            int started[2];
            QVERIFY(::pipe(started) == 0);
            const pid_t parent = ::getpid();
            const pid_t writer = ::fork();
            QVERIFY(writer >= 0);
            if (writer == 0) {
                ::close(started[0]);
                const QVariantMap big{
                    {QStringLiteral("Preferences"),
                     QVariantMap{{kPrefEnergyPlotData, QVariantList(20000, QVariant(1.5))}}}};
                // Ends with a test killed before it could kill the writer.
                for (bool told = false; ::getppid() == parent; told = true) {
                    write_settings_file(settings_file(), big);
                    if (!told) {
                        (void)!::write(started[1], "x", 1);
                    }
                }
                ::_exit(0);
            }
            ::close(started[1]);
            char byte = 0;
            QCOMPARE(::read(started[0], &byte, 1), ssize_t{1});
            ::close(started[0]);
            // A moment anywhere in the next writes.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            ::kill(writer, SIGKILL);
            QCOMPARE(::waitpid(writer, nullptr, 0), writer);
        }
        qputenv("TMPDIR", saved_tmpdir);
        QCOMPARE(preferences::tidySettingsFile(), std::nullopt);
        QCOMPARE(names_in(settings_dir()), QStringList{QStringLiteral("Orvane.conf")});
        QCOMPARE(names_in(QString::fromStdString(tmp.path())), QStringList{});
        // Replaced in one step: the file holds one whole write.
        QCOMPARE(stored(kPrefEnergyPlotData).toList().size(), 20000);
    }

    // A link to a file not yet made (dotfiles not yet in place) reads as no settings; the first
    // write makes its target, and the link stays a link.
    void danglingLinkIsWrittenThrough() {
        const QString target = settings_dir() + QStringLiteral("/dotfiles/Orvane.conf");
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::remove(settings_file()));
        QVERIFY(QFile::link(target, settings_file()));

        QCOMPARE(preferences::getPreferences(), std::nullopt);
        QVERIFY(preferences::setPreferencesValue(1, kPrefToolbarPage));
        QVERIFY(QFileInfo(settings_file()).isSymLink());
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(stored(kPrefToolbarPage), QVariant(1));
    }

    // A hand-written key QSettings would not write back as it was (or cannot read at all) never
    // stops the window's keys from being stored, and stays as it was written.
    void foreignKeysNeverStopAWrite_data() {
        QTest::addColumn<QByteArray>("foreign");
        QTest::newRow("doubled backslash") << QByteArray("foo\\\\bar=1\n");
        QTest::newRow("list of another kind") << QByteArray("tags=@home, work\n");
        QTest::newRow("plain") << QByteArray("[Extra]\nname=x\\\\y\n");
    }
    void foreignKeysNeverStopAWrite() {
        QFETCH(QByteArray, foreign);
        QVERIFY(write_text(settings_file(), text_of(settings_file()) + foreign));

        QVERIFY(preferences::setPreferencesValue(1, kPrefConfigTabView));
        QVERIFY(preferences::setPreferencesValue(0, kPrefToolbarPage));
        QCOMPARE(*preferences::getPreferences(),
                 (QVariantMap{{kPrefToolbarPage, 0}, {kPrefConfigTabView, 1}}));
        const QByteArray text = text_of(settings_file());
        QVERIFY2(text.endsWith(foreign), text.constData());
    }

    // Not opened (a reader would wait for a writer for ever), never replaced, and the reason is
    // there for the log.
    void fifoIsNeitherReadNorReplaced() {
        QVERIFY(QFile::remove(settings_file()));
        const settingsFifo fifo(settings_file());
        QVERIFY(fifo.made());

        QCOMPARE(read_settings_file(settings_file(), {QStringLiteral("Preferences")}),
                 std::nullopt);
        QVERIFY(!preferences::isPreferencesExits());
        QVERIFY(!preferences::setPreferencesValue(1, kPrefToolbarPage));
        QVERIFY(fifo.intact());
        QCOMPARE(preferences::tidySettingsFile(),
                 std::make_optional(QStringLiteral("The settings file %1 is a FIFO: it is not "
                                                   "read, and the window starts with its "
                                                   "defaults.")
                                        .arg(settings_file())));
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::SettingsFileTest)
#include "settings_file_test.moc"
