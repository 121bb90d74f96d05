// The window started and storing its state on settings in odd places and shapes: TMPDIR full,
// what a killed writer left beside the file, a hand-written key QSettings cannot write
// back, a link to a file not yet made, a FIFO, a file too large to read.
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/runtime/blocked_settings.h"
#include "client/halvex/tests/runtime/scratch_places.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex::test {

namespace {

// Where, or in what shape, the settings file is before launch.
enum class place { tmpdir_full, leftovers, doubled_backslash, dangling_link };

// The directory of the settings file; cleanup removes it after each test.
QString settings_dir() {
    return QFileInfo(settings_file()).absolutePath();
}

// Reads one key the way the window stores it.
QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

// The id of a process that has ended.
pid_t ended_pid() {
    // The child exits at once and waitpid reaps it, so the returned id names a writer that has
    // ended.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// Append mode creates a missing file; a short write counts as failure.
bool append(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text) == text.size();
}

// Empty when the file cannot be opened.
QByteArray text_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

}  // namespace

class settingsPlacesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<appRoot> m_root;
    recordingPrompt m_prompt;
    // Declared after m_prompt, so it is destroyed before the prompt.
    std::unique_ptr<halvexAppDelegate> m_delegate;

    void launch() {
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
    }
    // The object name of the current page; each step is dereferenced unchecked.
    QString shown_page() const {
        return m_delegate->window()
            ->findChild<QStackedWidget*>("m_pages")
            ->currentWidget()
            ->objectName();
    }
    void trigger(const char* item) {
        m_delegate->window()->findChild<QAction*>(QString::fromLatin1(item))->trigger();
    }

private slots:
    void initTestCase() {
        // Before the log's first use: it reads the setting once.
        qputenv("ORVANE_LOG_STDERR", "1");
        // Set once for the whole run, before any delegate starts.
        qputenv("ORVANE_STORE_INTERVAL_MS", "20");
    }

    void init() {
        m_root = std::make_unique<appRoot>();
        m_root->installService();
    }

    void cleanup() {
        m_delegate.reset();
        m_root.reset();
        // Removes every file a test left so the next starts empty.
        QDir(settings_dir()).removeRecursively();
    }

    // The page stored last time opens, and a new one is stored, with nothing left behind.
    void windowKeepsItsStateWhereverTheSettingsAre_data() {
        QTest::addColumn<place>("where");
        QTest::newRow("TMPDIR a full tmpfs") << place::tmpdir_full;
        QTest::newRow("leftovers of a killed writer") << place::leftovers;
        QTest::newRow("hand-written key with a doubled backslash") << place::doubled_backslash;
        QTest::newRow("link to a file not yet made") << place::dangling_link;
    }
    void windowKeepsItsStateWhereverTheSettingsAre() {
        QFETCH(place, where);
        // Stores page 2 first; every place but the link should open it.
        QVERIFY(
            preferences::setPreferences({{kPrefToolbarPage, 2},
                                         {kPrefEnergyPeriod, 0},
                                         {kPrefEnergyPickDate, QDateTime::currentDateTimeUtc()}}));
        // The names expected in the settings directory at the end: the file alone, nothing left
        // beside it.
        QStringList left{QStringLiteral("Orvane.conf")};
        std::unique_ptr<unusableTmpdir> tmp;
        switch (where) {
            case place::tmpdir_full:
                tmp = std::make_unique<unusableTmpdir>(unusableTmpdir::kind::full);
                if (!tmp->ready()) {
                    // Without root no full tmpfs can be mounted, so the row is skipped.
                    QSKIP("no mount namespace for a tmpfs (needs root)");
                }
                break;
            case place::leftovers: {
                // A scratch file named after an ended process, plus its lock; both must be gone at
                // the end.
                const QString scratch =
                    settings_file() + QStringLiteral(".scratch-%1-Ab3xYz").arg(ended_pid());
                QVERIFY(append(scratch, "[General]\nPreferences=@Invalid()\n"));
                QVERIFY(append(scratch + QStringLiteral(".lock"), "1"));
                break;
            }
            case place::doubled_backslash:
                // Written by hand after the stored values.
                QVERIFY(append(settings_file(), "foo\\\\bar=1\n"));
                break;
            case place::dangling_link: {
                const QString target = settings_dir() + QStringLiteral("/dotfiles/Orvane.conf");
                QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
                QVERIFY(QFile::remove(settings_file()));
                // The real file is replaced by a link to a file that does not exist, so the stored
                // page is lost and the summary opens; the dotfiles directory stays in the listing,
                // sorted first.
                QVERIFY(QFile::link(target, settings_file()));
                left.prepend(QStringLiteral("dotfiles"));
                break;
            }
        }

        launch();
        QCOMPARE(shown_page(), where == place::dangling_link ? QStringLiteral("m_view_summary")
                                                             : QStringLiteral("m_view_config"));
        // Page 1 must be stored while running, not only on termination, and must still hold after
        // it.
        trigger("m_energy_item");
        QTRY_COMPARE(stored(kPrefToolbarPage), QVariant(1));
        m_delegate->applicationWillTerminate();
        QCOMPARE(stored(kPrefToolbarPage), QVariant(1));
        QCOMPARE(names_in(settings_dir()), left);
        if (tmp) {
            // The full tmpdir must have gained no files.
            QCOMPARE(tmp->added(), QStringList{});
        }
    }

    // A reader of a FIFO would wait for a writer, and a file too large to read could not be
    // rewritten without losing what it holds: the window starts at once on its defaults, says
    // why once, and leaves the file as it is.
    void unreadableSettingsStartTheWindowOnItsDefaults_data() {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO") << true << QStringLiteral("is a FIFO: it is not read");
        QTest::newRow("larger than 16 MiB")
            << false << QStringLiteral("is larger than 16 MiB: it is neither read nor written");
    }
    void unreadableSettingsStartTheWindowOnItsDefaults() {
        QFETCH(bool, fifo);
        QFETCH(QString, why);
        std::unique_ptr<settingsFifo> pipe;
        QByteArray text;
        if (fifo) {
            // A FIFO at the settings path: opening it for reading would wait for a writer.
            pipe = std::make_unique<settingsFifo>(settings_file());
            QVERIFY(pipe->made());
        } else {
            QVERIFY(preferences::setPreferences(
                {{kPrefToolbarPage, 2},
                 {kPrefEnergyPeriod, 0},
                 {kPrefEnergyPickDate, QDateTime::currentDateTimeUtc()}}));
            // Pads the stored file past 16 MiB, then keeps its bytes to compare after termination.
            QVERIFY(append(settings_file(),
                           "\n[padding]\nvalue=" + QByteArray(16 * 1024 * 1024, 'x') + "\n"));
            text = text_of(settings_file());
        }
        // Captures stderr before launch, so the one line written at start is caught.
        const capturedStderr log;
        launch();
        QCOMPARE(shown_page(), QStringLiteral("m_view_summary"));
        // Switching pages would store the page; the file must stay as it was.
        trigger("m_config_item");
        m_delegate->applicationWillTerminate();
        if (pipe) {
            QVERIFY(pipe->intact());
        } else {
            QVERIFY(text_of(settings_file()) == text);
        }
        const QString line = QStringLiteral(
                                 "The settings file %1 %2, and the window starts with "
                                 "its defaults.")
                                 .arg(settings_file(), why);
        // The message must appear exactly once.
        QCOMPARE(log.text().split(QLatin1Char('\n')).count(line), 1);
    }
};

}  // namespace valmon::halvex::test

// Runs the test class through run_ui_test.
int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::settingsPlacesTest>(argc, argv);
}

#include "settings_places_test.moc"
