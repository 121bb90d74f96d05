// The delegate's launch, alone mode, toolbar, page switching, persisted state and help, in a
// temporary root.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <memory>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/chart_day.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "tests/e2e/fault_harness.h"
#include "tests/support/file_rewrites.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

namespace {

// Renders an icon as a 32 by 32 image so that two icons can be compared by their pixels. The
// toolbar test uses this to match the mute action's icon against one loaded from the images
// directory under the root.
QImage icon_image(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32)).toImage();
}

// Reads one stored preference by its Latin-1 key. It returns whatever QVariant the preferences
// layer holds for that key.
QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

}  // namespace

// Qt Test case for the application delegate. Each test function runs between init, which makes a
// fresh temporary root and clears the stored preferences, and cleanup, which destroys the delegate
// before the root and unsets the environment variables some tests set.
class delegateTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init for every test and reset in cleanup after the delegate, so a delegate
    // never outlives the root it was launched in.
    std::unique_ptr<appRoot> m_root;
    // Collects every alert the delegate raises instead of showing it. init clears the list, so
    // each test counts alerts from zero.
    recordingPrompt m_prompt;
    // Replaced on each launch. Tests that must attach a QSignalSpy before the launch callbacks
    // build it themselves and call both callbacks by hand.
    std::unique_ptr<halvexAppDelegate> m_delegate;

    // Builds a new delegate and runs the two launch callbacks in order. Assigning to m_delegate
    // destroys any delegate from an earlier launch in the same test, so one test can launch
    // several times over the same root and preferences.
    halvexAppDelegate& launch() {
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        return *m_delegate;
    }
    // Finds a child of the launched delegate's window by object name and widget type. It needs
    // m_delegate to be set, since it dereferences it and its window.
    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    // Text of the QLabel outlet with the given object name.
    QString text(const char* outlet) { return find<QLabel>(outlet)->text(); }
    // Absolute path of an image in the temporary root's images directory, used to build the icon a
    // toolbar item is expected to show.
    QString image(const char* name) const {
        return QString::fromStdString(m_root->path() + "/usr/lib/orvane/images/") +
               QLatin1String(name);
    }

private slots:
    // Set once for the whole run, so capturedStderr in the restart test can read the logged failed
    // start.
    void initTestCase() {
        // Before the log's first use: it reads the setting once.
        qputenv("ORVANE_LOG_STDERR", "1");
    }

    // Every test starts from an empty root, no recorded alerts and no stored preferences, so the
    // alert flag and saved pages never carry over between tests.
    void init() {
        m_root = std::make_unique<appRoot>();
        m_prompt.shown.clear();
        preferences::removePreferences();
    }

    // The delegate goes first because it runs inside the root. The three variables are unset so
    // the next test sees the default simulator path, poll interval and restart wait.
    void cleanup() {
        m_delegate.reset();
        m_root.reset();
        qunsetenv("VALMON_HID_SIM");
        qunsetenv("ORVANE_POLL_INTERVAL_MS");
        qunsetenv("ORVANE_RESTART_WAIT_MS");
    }

    // With no service installed, the first launch shows one critical alert and stores true under
    // the alert key. A second launch adds none, and storing false makes the third launch warn
    // again and store true once more.
    void launchWithoutServiceWarnsOncePerUser() {
        launch();
        QCOMPARE(m_prompt.shown.size(), std::size_t{1});
        const recordingPrompt::alert& alert = m_prompt.shown.front();
        QCOMPARE(alert.style, alert_style::critical);
        QCOMPARE(alert.title, QStringLiteral("Warning"));
        QCOMPARE(alert.message, QStringLiteral("Daemon is not yet installed."));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(stored(kPrefDaemonNotInstallAlert), QVariant(true));
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Not Installed"));
        QCOMPARE(text("m_text_daemon_installation_info"),
                 QStringLiteral("Daemon is not yet installed."));

        // The second launch reads the stored flag and stays silent, so the count remains one.
        launch();
        QCOMPARE(m_prompt.shown.size(), std::size_t{1});

        preferences::setPreferencesValue(QVariant(false), kPrefDaemonNotInstallAlert);
        launch();
        QCOMPARE(m_prompt.shown.size(), std::size_t{2});
        QCOMPARE(stored(kPrefDaemonNotInstallAlert), QVariant(true));
    }

    // The resources hold no relay or daemon copy: the child is tried again after a wait that
    // doubles, never in a loop, and its failed start is logged once.
    void childThatCannotStartIsTriedAgainAfterAGrowingWait_data() {
        // Each row says whether the service is installed with the daemon started, and names the
        // child program whose start is expected to fail.
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("program");
        QTest::newRow("relay, the daemon running") << true << QStringLiteral("valpipe");
        QTest::newRow("daemon copy") << false << QStringLiteral("valmonuser");
    }
    void childThatCannotStartIsTriedAgainAfterAGrowingWait() {
        QFETCH(bool, service);
        QFETCH(QString, program);
        // Daemon process from the end-to-end harness. It is started only in the service row, after
        // the root has the service and the log, run, config and state directories under it.
        e2e::Valmond daemon{VALMOND_PATH};
        if (service) {
            m_root->installService();
            for (const char* dir : {"/var/log", "/var/run", "/etc", "/var/lib/valmond"}) {
                std::filesystem::create_directories(m_root->path() + dir);
            }
            QVERIFY(daemon.start());
        }
        // A 10 ms base wait keeps the first six retries well within the 10 s timeout: 10 + 20 + 40
        // + 80 + 160 + 320 = 630 ms.
        qputenv("ORVANE_RESTART_WAIT_MS", "10");
        const capturedStderr log;
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
        // The spy must exist before the launch callbacks run or the first scheduled restart would
        // be missed, which is why launch() is not used here.
        QSignalSpy scheduled(m_delegate.get(), &halvexAppDelegate::channelRestartScheduled);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();

        // Waits for at least six scheduled restarts. The first argument of each signal is the wait
        // in milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 6, 10000);
        QList<int> waits;
        for (const QList<QVariant>& call : scheduled.mid(0, 6)) {
            waits.append(call.at(0).toInt());
        }
        QCOMPARE(waits, (QList<int>{10, 20, 40, 80, 160, 320}));
        const QString cannot_start = QStringLiteral("Cannot start %1/usr/lib/orvane/%2.")
                                         .arg(QString::fromStdString(m_root->path()), program);
        // Counts whole log lines equal to the message. Exactly one means the repeated failures are
        // not logged again.
        QCOMPARE(log.text().split('\n').count(cannot_start), 1);
        // With the service installed but no relay, the daemon reads as not running. Without the
        // service it reads as not installed.
        QCOMPARE(text("m_text_daemon_state"),
                 service ? QStringLiteral("Not Running") : QStringLiteral("Not Installed"));
    }

    // The resources hold no daemon copy: its failed start is handled like its end.
    void daemonCopyThatCannotStartIsTornDown() {
        // With neither the service nor the programs present, the delegate falls into alone mode.
        // It watches a directory, its pipe is closed, polling is off and it does not wait for the
        // service.
        halvexAppDelegate& delegate = launch();
        QTRY_VERIFY(delegate.isDirectoryMonitorOpen());
        QVERIFY(delegate.getPipeIpc()->isClosed());
        QVERIFY(!delegate.getTimerPollingRef()->isActive());
        QVERIFY(!delegate.isWaitServiceReady());
        QVERIFY(delegate.isAloneMode());
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Not Installed"));
    }

    // The programs are added and the simulator is pointed at an empty directory, so the copy finds
    // no UPS. A 20 ms poll interval makes the repeated STATUS requests arrive quickly.
    void aloneModePollsTheDaemonCopy() {
        m_root->addPrograms();
        const test_support::TempDir no_ups("orvane-sim");
        qputenv("VALMON_HID_SIM", QByteArray::fromStdString(no_ups.path()));
        qputenv("ORVANE_POLL_INTERVAL_MS", "20");
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
        // Spied before launch so that the very first request, VERSION, is recorded.
        QSignalSpy written(m_delegate->getPipeIpc(), &pipeIpc::requestWritten);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();

        // Without a UPS the copy reports communication lost, so STATUS is asked for again.
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->isVersionRestored() && m_delegate->isConfigRestored(),
                                 10000);
        // A slow copy gets each request again until it answers: wait for STATUS itself.
        const auto requests = [&written] {
            // Rebuilt on each call from every request the spy holds so far, since the spy keeps
            // growing while the copy is polled.
            QStringList texts;
            for (const QList<QVariant>& call : written) {
                texts.append(QString::fromLatin1(call.at(0).toByteArray()));
            }
            return texts;
        };
        QTRY_VERIFY_WITH_TIMEOUT(requests().contains(QStringLiteral("STATUS\n\n")), 10000);
        // The first request written is VERSION carrying the client version.
        QVERIFY(requests().at(0).startsWith(QStringLiteral("VERSION\nclient_version=1.1.1\n")));
        QVERIFY(requests().contains(QStringLiteral("CONFIG\n\n")));
        // Alone mode asks for no energy data, hides the energy toolbar item and hides the
        // configuration tab at index 1.
        QVERIFY(requests().filter(QStringLiteral("ENERGY")).isEmpty());
        QVERIFY(!find<QAction>("m_energy_item")->isVisible());
        QVERIFY(!find<QTabWidget>("m_tabview_option")->isTabVisible(1));
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Not Installed"));
    }

    // setToolbarItem with 0 hides, disables and unindexes an item, while a nonzero value shows it
    // again at its fixed place. The mute state runs 0 hidden, 1 enabled, 2 visible but disabled
    // with the mute icon, and 3 enabled with the alert icon.
    void toolbarItemsKeepTheirPositions() {
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        QAction* summary = find<QAction>("m_summary_item");
        QAction* energy = find<QAction>("m_energy_item");
        QAction* config = find<QAction>("m_config_item");
        QAction* mute = find<QAction>("m_mute_item");
        // The mute item starts hidden, which getItemIndex reports as -1.
        QCOMPARE(delegate.getItemIndex(mute), -1);

        delegate.setToolbarItem(energy, 0);
        QVERIFY(!energy->isVisible());
        QVERIFY(!energy->isEnabled());
        QCOMPARE(delegate.getItemIndex(energy), -1);
        // With energy hidden, config moves up from index 2 to 1, and restoring energy puts both
        // back.
        QCOMPARE(delegate.getItemIndex(config), 1);

        delegate.setToolbarItem(energy, 1);
        QCOMPARE(delegate.getItemIndex(summary), 0);
        QCOMPARE(delegate.getItemIndex(energy), 1);
        QCOMPARE(delegate.getItemIndex(config), 2);

        delegate.setMuteItemState(1);
        QCOMPARE(delegate.getItemIndex(mute), 3);
        QVERIFY(mute->isEnabled());
        delegate.setMuteItemState(2);
        QVERIFY(mute->isVisible());
        QVERIFY(!mute->isEnabled());
        QCOMPARE(icon_image(mute->icon()), icon_image(QIcon(image("mute.svg"))));
        delegate.setMuteItemState(3);
        QVERIFY(mute->isEnabled());
        QCOMPARE(icon_image(mute->icon()), icon_image(QIcon(image("alert.svg"))));
        // A value of 7 also leaves the mute item visible and enabled.
        delegate.setToolbarItem(mute, 7);
        QVERIFY(mute->isVisible());
        QVERIFY(mute->isEnabled());
        delegate.setMuteItemState(0);
        QVERIFY(!mute->isVisible());
    }

    // Page 1 is energy and 2 is configuration; tab 1 is shutdown and 2 is daemon. Launch falls
    // back to the summary page and UPS tab when no chart entries are stored, in alone mode, or for
    // indices out of range such as 9 and -4.
    void restorePlanIsApplied_data() {
        QTest::addColumn<bool>("alone");
        QTest::addColumn<bool>("chartSaved");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("shownPage");
        QTest::addColumn<QString>("shownItem");
        QTest::addColumn<QString>("shownTab");
        const QString summary{"m_view_summary"};
        const QString summary_item{"m_summary_item"};
        const QString ups_tab{"m_tabview_ups"};
        QTest::newRow("configuration page, daemon tab")
            << false << true << 2 << 2 << QStringLiteral("m_view_config")
            << QStringLiteral("m_config_item") << QStringLiteral("m_tabview_daemon");
        QTest::newRow("energy page, shutdown tab")
            << false << true << 1 << 1 << QStringLiteral("m_view_energy")
            << QStringLiteral("m_energy_item") << QStringLiteral("m_tabview_shutdown");
        QTest::newRow("chart never saved")
            << false << false << 2 << 2 << summary << summary_item << ups_tab;
        QTest::newRow("alone mode has neither energy page nor shutdown tab")
            << true << true << 1 << 1 << summary << summary_item << ups_tab;
        QTest::newRow("out of range")
            << false << true << 9 << -4 << summary << summary_item << ups_tab;
    }

    void restorePlanIsApplied() {
        QFETCH(bool, alone);
        QFETCH(bool, chartSaved);
        QFETCH(int, page);
        QFETCH(int, tab);
        QFETCH(QString, shownPage);
        QFETCH(QString, shownItem);
        QFETCH(QString, shownTab);
        if (!alone) {
            m_root->installService();
        }
        // Midnight UTC on a fixed day, stored with period 0 and compared later with the energy
        // picker's date.
        const QDateTime picked(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        QVariantMap saved{{kPrefToolbarPage, page}, {kPrefConfigTabView, tab}};
        if (chartSaved) {
            saved.insert(kPrefEnergyPeriod, 0);
            saved.insert(kPrefEnergyPickDate, picked);
        }
        preferences::setPreferences(saved);

        halvexAppDelegate& delegate = launch();
        QCOMPARE(find<QStackedWidget>("m_pages")->currentWidget()->objectName(), shownPage);
        QCOMPARE(find<QAction>(qPrintable(shownItem))->isChecked(), true);
        QCOMPARE(find<QTabWidget>("m_tabview_option")->currentWidget()->objectName(), shownTab);
        // The picker date is restored only when the chart entries were saved; otherwise it is a
        // null QDateTime.
        QCOMPARE(delegate.getEnergyPickerDate(), chartSaved ? picked : QDateTime());
    }

    // Stored as they change (written behind within about a second), so that a session ended by
    // logout or a lost display keeps them; the menu's Quit stores the same again.
    void pageTabAndUpsIdentityAreStoredAsTheyChange() {
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        QSignalSpy terminate(&delegate, &halvexAppDelegate::terminateRequested);
        // The pushed model name and power event reach the preferences only after the write-behind
        // delay, hence the QTRY comparisons.
        delegate.readResponseChunk(
            "STATUS_PUSH\nstate=0\nmodel_name=Volta 1500\npower_event_result=1\n\n");
        QTRY_COMPARE(stored(kPrefModelName), QVariant(QStringLiteral("Volta 1500")));
        QCOMPARE(stored(kPrefLastPowerEvent), QVariant(1));
        find<QAction>("m_energy_item")->trigger();
        QTRY_COMPARE(stored(kPrefToolbarPage), QVariant(1));
        find<QTabWidget>("m_tabview_option")->setCurrentIndex(2);
        QTRY_COMPARE(stored(kPrefConfigTabView), QVariant(2));

        // Quit emits terminateRequested exactly once. The values are then checked unchanged after
        // applicationWillTerminate stores them again.
        find<QAction>("m_quit_item")->trigger();
        QCOMPARE(terminate.count(), 1);
        delegate.applicationWillTerminate();
        QCOMPARE(stored(kPrefToolbarPage), QVariant(1));
        QCOMPARE(stored(kPrefConfigTabView), QVariant(2));
        QCOMPARE(stored(kPrefModelName), QVariant(QStringLiteral("Volta 1500")));
    }

    // Before the daemon reports them, the summary shows the stored identity over an empty
    // record: neither a reply nor closing the window may store the empty record's event.
    void restoredUpsIdentityStaysUntilTheDaemonReportsIt() {
        m_root->installService();
        const QVariantMap saved{{kPrefModelName, QStringLiteral("Volta 1500")},
                                {kPrefRatingPower, QStringLiteral("600 Watt")},
                                {kPrefLastPowerEvent, 1},
                                {kPrefLastPowerEventDuring, 150},
                                {kPrefLastPowerEventDate, qlonglong{1700000000}}};
        preferences::setPreferences(saved);
        halvexAppDelegate& delegate = launch();
        // A push carrying only the state has no identity fields, so the stored model name, rating
        // and last event must survive it.
        delegate.readResponseChunk("STATUS_PUSH\nstate=0\n\n");
        delegate.window()->show();
        QVERIFY(delegate.window()->close());
        // The whole stored map must equal what was saved, even after closing the window, so
        // nothing is added or overwritten.
        QCOMPARE(preferences::getPreferences().value_or(QVariantMap{}), saved);
    }

    // The chart shows today until the daemon's first day arrives and the saved day is handed
    // over: a redraw or a quit meanwhile stores the period but keeps the saved day.
    void savedChartDayStaysUntilTheChartHasIt() {
        m_root->installService();
        const QDateTime picked(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        preferences::setPreferences({{kPrefEnergyPeriod, 0}, {kPrefEnergyPickDate, picked}});
        halvexAppDelegate& delegate = launch();
        // Switching to period 1 stores the new period. The saved day stays, because the chart has
        // received no day from the daemon.
        find<QTabBar>("m_segment_period")->setCurrentIndex(1);
        QTRY_COMPARE(stored(kPrefEnergyPeriod), QVariant(1));
        QCOMPARE(stored(kPrefEnergyPickDate).toDateTime(), picked);
        delegate.applicationWillTerminate();
        QCOMPARE(stored(kPrefEnergyPickDate).toDateTime(), picked);
    }

    // A user stepping back day after day, the event loop running between the clicks: the
    // settings file is rewritten at most once a second with the chart's latest state, not on
    // each move.
    void chartMovesRewriteTheSettingsFileAtMostOnceASecond() {
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        delegate.window()->show();
        // An ENERGY reply gives the chart a minimum date. The loop below expects all 1000 steps
        // back to take effect.
        delegate.readResponseChunk("ENERGY\nmin_date=20150101\n\n");
        find<QAction>("m_energy_item")->trigger();
        QCoreApplication::processEvents();
        // Settings file directory under the generic config location, created so FileRewrites can
        // watch the file before any write.
        const QString directory =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Qorvix");
        QVERIFY(QDir().mkpath(directory));
        test_support::FileRewrites rewrites(directory.toStdString() + "/Orvane.conf");
        QCOMPARE(rewrites.count(), 0);

        auto* previous = find<QPushButton>("m_button_prev");
        const plotViewControl& chart = *delegate.getPlotViewControl();
        const day_value first_shown = chart.pickedDate();
        QElapsedTimer clicking;
        clicking.start();
        for (int move = 1; move <= 1000; ++move) {
            QTest::mouseClick(previous, Qt::LeftButton);
            QCoreApplication::processEvents();
            if (move % 100 == 0) {
                rewrites.count();
            }
        }
        const qint64 elapsed_ms = clicking.elapsed();
        // For example, 3000 ms of clicking allows at most 2 + 3000 / 950 = 5 rewrites, using
        // integer division.
        const int written = rewrites.count();
        // Each click on the previous button moves the picked day back by one.
        QCOMPARE(chart.pickedDate(), first_shown - 1000);
        // However fast the moves came: one write already on its way at the first move, then one
        // a second at most; a timer may fire up to 5 % early.
        QVERIFY2(written <= 2 + elapsed_ms / 950,
                 qPrintable(QStringLiteral("%1 rewrites in %2 ms").arg(written).arg(elapsed_ms)));
        // Once the pending write lands, the stored day equals the chart's final day.
        QTRY_COMPARE(stored(kPrefEnergyPickDate).toDateTime(), dateOfDay(chart.pickedDate()));
    }

    void closingWindowStoresUpsIdentity() {
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        QSignalSpy terminate(&delegate, &halvexAppDelegate::terminateRequested);
        // 600000 in output_rating_watt is stored as 600 Watt, checked below.
        delegate.readResponseChunk(
            "STATUS_PUSH\nstate=0\nmodel_name=Volta 1500\noutput_rating_watt=600000\n"
            "power_event_result=1\npower_event_during=150\n\n");
        delegate.window()->show();

        QVERIFY(delegate.window()->close());
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(stored(kPrefModelName), QVariant(QStringLiteral("Volta 1500")));
        QCOMPARE(stored(kPrefRatingPower), QVariant(QStringLiteral("600 Watt")));
        QCOMPARE(stored(kPrefLastPowerEvent), QVariant(1));
    }

    // The energy page keeps the size the user gives it. The summary page is fixed, with equal
    // minimum and maximum, and has its own size. The window's position never moves when switching
    // between them.
    void energyPageComesBackAtItsSize() {
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        QWidget* window = delegate.window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QPoint top_left = window->pos();

        delegate.onEnergy();
        window->resize(900, 700);
        QTRY_COMPARE(window->size(), QSize(900, 700));

        delegate.onSummary();
        QTRY_VERIFY(window->size() != QSize(900, 700));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->pos(), top_left);

        delegate.onEnergy();
        QTRY_COMPARE(window->size(), QSize(900, 700));
        QVERIFY(window->minimumSize() != window->maximumSize());
        QCOMPARE(window->pos(), top_left);
    }

    void configurationHelpFollowsTheSelectedTab_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("anchor");
        // Each configuration tab index maps to the help anchor expected after opening help from
        // that tab.
        QTest::newRow("UPS tab") << 0 << "ups_context";
        QTest::newRow("shutdown tab") << 1 << "shutdown_context";
        QTest::newRow("daemon tab") << 2 << "daemon_context";
    }

    void configurationHelpFollowsTheSelectedTab() {
        QFETCH(int, tab);
        QFETCH(QString, anchor);
        m_root->installService();
        halvexAppDelegate& delegate = launch();
        find<QTabWidget>("m_tabview_option")->setCurrentIndex(tab);
        // Opens the help viewer at the help index page, with the fragment taken from the selected
        // tab.
        delegate.onHelpConfig();
        QTextBrowser* viewer = nullptr;
        // The viewer is a top-level widget, found by object name. If several match, the last one
        // found is used.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("m_help_viewer")) {
                viewer = qobject_cast<QTextBrowser*>(widget);
            }
        }
        QVERIFY(viewer != nullptr);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->source().fragment(), anchor);
        QVERIFY(viewer->source().path().endsWith(QStringLiteral("/help/index.html")));
    }
};

}  // namespace valmon::halvex::test

// Entry point: run_ui_test runs the delegate test class with the command-line arguments.
int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::delegateTest>(argc, argv);
}

#include "delegate_test.moc"
