// The energy page against the real daemon, relay and simulated UPS, with a generated history
// under a temporary root: what each period draws, what navigation asks for, the hourly push,
// the hover annotation, replies that arrive after the user moved on, and the page's pictures.
#include <QAbstractSeries>
#include <QAction>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QFontMetricsF>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>

#include "client/halvex/core/chart_axes.h"
#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/tests/ui/energy_history.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "tests/e2e/fault_harness.h"

namespace valmon::halvex::test {

namespace {

// Shared by shows() and the readiness wait in initTestCase, so every wait for the daemon's answer
// ends after the same 30 s.
constexpr int kWaitMs = 30'000;  // the UPS may take seconds to be found; sanitizers slow all

// Local wall-clock hour, 0 to 23, through localtime_r; it sets how many of today's hours the
// history fills and which hour the push test targets.
int current_hour() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour;
}

// Formats a day as eight Latin-1 digits for year, month and day, e.g. year 2024, month 2, day 3
// gives "20240203"; the request texts compared below use this form, and its left(6) and left(4)
// give the month and year forms.
QByteArray day_text(day_value day) {
    const civil_date date = civil_from_day(day);
    return QString::asprintf("%04d%02d%02d", date.year, date.month, date.day).toLatin1();
}

}  // namespace

// All slots share the one daemon, simulated UPS and delegate made in initTestCase, so each test
// first clicks the this-period button to start from today, whatever the previous test left shown.
class energyChartTest : public QObject {
    Q_OBJECT

private:
    // Temporary root whose path() prefixes the daemon directories made in initTestCase.
    std::unique_ptr<appRoot> m_root;
    // Directory handed to the simulator and exported as VALMON_HID_SIM; its permissions are cut to
    // the owner's before use.
    std::unique_ptr<test_support::TempDir> m_sim_dir;
    std::unique_ptr<e2e::Upssim> m_ups;
    std::unique_ptr<e2e::Valmond> m_daemon;
    std::unique_ptr<energyHistory> m_history;
    // Passed by reference to the delegate; declared before m_delegate, it is destroyed after it.
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;
    // Records every requestWritten emission; the first argument of each is the bytes sent, which
    // requests() reads from an index taken before the action under test.
    std::unique_ptr<QSignalSpy> m_written;
    // Window size right after the page first opened with no remembered size; xLabelsNeverOverlap
    // keeps its height and resizes back to it.
    QSize m_firstSize;

    // Valid only once initTestCase has made the delegate; there is no null check.
    plotViewControl& chart() { return *m_delegate->getPlotViewControl(); }
    template <typename Widget>
    Widget* find(const char* outlet) {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    // Upper series of the first chart series, which holds the plotted points; nullptr when the
    // chart has no series or the first is not an area series.
    QLineSeries* line() {
        auto* area =
            qobject_cast<QAreaSeries*>(find<QChartView>("m_hostView")->chart()->series().value(0));
        return area != nullptr ? area->upperSeries() : nullptr;
    }
    void selectPeriod(ChartPeriod period) {
        // The tab index is taken to equal the ChartPeriod value, 0 for day to 3 for year, as in
        // the data rows of eachPeriodIsDrawnWithItsRecords.
        find<QTabBar>("m_segment_period")->setCurrentIndex(static_cast<int>(period));
    }
    void choose(const char* popup, const QString& title) {
        auto* box = find<QComboBox>(popup);
        const int index = box->findText(title);
        // A title missing from the popup fails the test; QVERIFY2 then returns only from this
        // helper.
        QVERIFY2(index >= 0, qPrintable(title));
        box->setCurrentIndex(index);
        // setCurrentIndex emits currentIndexChanged but not activated, which Qt sends only for a
        // user's choice, so it is emitted here as a user's pick would.
        emit box->activated(index);
    }
    void click(const char* button) { find<QPushButton>(button)->click(); }
    QStringList requests(qsizetype from) const {
        QStringList texts;
        for (qsizetype i = from; i < m_written->count(); ++i) {
            texts.append(QString::fromLatin1(m_written->at(i).at(0).toByteArray()));
        }
        // Only writes containing "ENERGY\n" are kept, which drops every other request the client
        // writes meanwhile.
        return texts.filter(QStringLiteral("ENERGY\n"));
    }
    // The history slice the chart should show for a pick: the week from the chart's own first day
    // of that week, the pick's month or year, and otherwise the pick's day.
    QStringList expected(ChartPeriod period, day_value picked) const {
        const civil_date date = civil_from_day(picked);
        switch (period) {
            case ChartPeriod::week:
                return m_history->week(chart_week_start(picked));
            case ChartPeriod::month:
                return m_history->month(date.year, date.month);
            case ChartPeriod::year:
                return m_history->year(date.year);
            case ChartPeriod::day:
                break;
        }
        // Day mode, and any value outside the four cases, falls through to the day's 24 hours.
        return m_history->day(picked);
    }
    day_value chart_week_start(day_value day) const {
        // Asked of the chart itself, so the expectations follow whatever first weekday it uses.
        return m_delegate->getPlotViewControl()->getFirstDayOfWeek(day);
    }
    // Waits until the chart shows the daemon's values for `picked` in `period`.
    bool shows(ChartPeriod period, day_value picked) {
        const QStringList values = expected(period, picked);
        // Pick and values must match together, so a reply still being drawn for an earlier pick
        // cannot pass for this one; on timeout both sides are logged with days as YYYYMMDD text.
        const bool shown = QTest::qWaitFor(
            [&] { return chart().pickedDate() == picked && chart().rawData() == values; }, kWaitMs);
        if (!shown) {
            qWarning() << "expected" << day_text(picked) << values << "shown"
                       << day_text(chart().pickedDate()) << chart().rawData();
        }
        return shown;
    }
    // The X labels as the chart draws them: each text with the span its glyphs cover, left to
    // right. Hidden labels draw nothing (zero-width spaces).
    QList<QPair<QString, QRectF>> shownXLabels() {
        auto* view = find<QChartView>("m_hostView");
        // Plot area in scene coordinates; text whose top lies above its bottom edge is skipped
        // below, so only text under the plot counts as an X label.
        const QRectF plot = view->chart()->mapRectToScene(view->chart()->plotArea());
        const QStringList names = xLabelNames();
        QList<QPair<QString, QRectF>> labels;
        for (QGraphicsItem* item : view->scene()->items()) {
            const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
            if (text == nullptr || !text->isVisible()) {
                continue;
            }
            // Zero-width spaces are stripped before the lookup, so a label drawn with them still
            // matches its name from xLabelNames.
            const QString label = text->toPlainText().remove(QChar(0x200B));
            const QRectF box = text->sceneBoundingRect();
            if (!names.contains(label) || box.top() < plot.bottom()) {
                continue;
            }
            // The item's bounding rect is wider than its glyphs, so the width used is the text's
            // advance in the item's font, centred on the box; the overlap check compares the drawn
            // text, not padding.
            const qreal width = QFontMetricsF(text->font()).horizontalAdvance(label);
            labels.append(
                {label, QRectF(box.center().x() - width / 2, box.top(), width, box.height())});
        }
        // Scene items come in no left-to-right order; sorting by left edge lets labelsApart
        // compare neighbours only.
        std::sort(labels.begin(), labels.end(),
                  [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
        return labels;
    }
    // Every text the chart can draw as an X label for its current period and record count, from
    // the same x_labels and week_map calls; it tells labels from other text in the scene.
    QStringList xLabelNames() {
        // The week starts on the weekday of any week's first day.
        const int first_weekday = weekday(chart_week_start(m_history->today()));
        QStringList names;
        for (const std::string& name : x_labels(chart().period(), chart().numberOfRecordsForPlot(),
                                                week_map(first_weekday))) {
            names.append(QString::fromStdString(name));
        }
        return names;
    }
    // True when each label ends at or before the next one's left edge; touching counts as apart,
    // and zero or one label always passes. The first overlap found is logged.
    static bool labelsApart(const QList<QPair<QString, QRectF>>& labels) {
        for (qsizetype i = 1; i < labels.size(); ++i) {
            if (labels[i - 1].second.right() > labels[i].second.left()) {
                qWarning() << labels[i - 1].first << labels[i - 1].second << "runs into"
                           << labels[i].first << labels[i].second;
                return false;
            }
        }
        return true;
    }

    void savePicture(const char* name) {
        const QByteArray dir = qgetenv("ORVANE_PICTURES_DIR");
        // Pictures are saved only when ORVANE_PICTURES_DIR is set; otherwise the call does nothing
        // and the run checks behaviour alone.
        if (dir.isEmpty()) {
            return;
        }
        QTest::qWait(50);  // let the view paint its last scene change
        const QString path = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name);
        // The image format follows the file name's suffix; a failed save fails the test with the
        // path.
        QVERIFY2(m_delegate->window()->grab().save(path), qPrintable(path));
    }

private slots:
    // Order matters: directories and history exist before the simulator and daemon start, each
    // environment variable is set before the process or delegate after it is made, and the spy is
    // attached before launch.
    void initTestCase() {
        // With SIGPIPE ignored, writing to a pipe whose reader has gone returns an error instead
        // of ending the test process.
        std::signal(SIGPIPE, SIG_IGN);
        m_root = std::make_unique<appRoot>();
        m_root->addPrograms();
        m_root->installService();
        for (const char* dir : {"/var/log", "/var/run", "/etc/valmond", "/var/lib/valmond"}) {
            std::filesystem::create_directories(m_root->path() + dir);
        }
        const day_value today = local_day(std::time(nullptr));
        const civil_date now = civil_from_day(today);
        // History runs from January 10 of last year to the current hour of today.
        m_history = std::make_unique<energyHistory>(day_from_civil(now.year - 1, 1, 10), today,
                                                    current_hour());
        QVERIFY(m_history->write());

        m_sim_dir = std::make_unique<test_support::TempDir>("orvsim");
        // Sets the mode to owner read, write and execute only, replacing any other bits.
        std::filesystem::permissions(m_sim_dir->path(), std::filesystem::perms::owner_all);
        qputenv("VALMON_HID_SIM", QByteArray::fromStdString(m_sim_dir->path()));
        m_ups = std::make_unique<e2e::Upssim>();
        QVERIFY(m_ups->start(UPSSIM_PATH, PROFILE_PATH, m_sim_dir->path()));
        m_daemon = std::make_unique<e2e::Valmond>(VALMOND_PATH);
        QVERIFY(m_daemon->start());
        QVERIFY(e2e::status_shows("state=0"));

        qputenv("ORVANE_POLL_INTERVAL_MS", "20");
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
        // Attached before launch so the very first ENERGY request is in the spy.
        m_written =
            std::make_unique<QSignalSpy>(m_delegate->getPipeIpc(), &pipeIpc::requestWritten);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->window()->show();
        m_delegate->applicationDidFinishLaunching();
        // No size remembered: the page opens wide enough for every hour's label.
        find<QAction>("m_energy_item")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->isCommunicationReady(), kWaitMs);
        // The first request, made when the polling ends, draws today.
        QVERIFY(shows(ChartPeriod::day, today));
        QTRY_COMPARE(shownXLabels().size(), 24);
        QVERIFY(labelsApart(shownXLabels()));
        // Taken only after the labels are laid out, so it is the size the page chose for itself.
        m_firstSize = m_delegate->window()->size();
        // The chart's date range must match the history written: its first day to today.
        QCOMPARE(chart().range().first, m_history->first());
        QCOMPARE(chart().range().today, today);
    }

    void cleanupTestCase() {
        // The client stops before the daemon and the simulator, which are reset in that order; the
        // environment variables are removed last.
        m_delegate->applicationWillTerminate();
        m_delegate.reset();
        m_daemon.reset();
        m_ups.reset();
        qunsetenv("VALMON_HID_SIM");
        qunsetenv("ORVANE_POLL_INTERVAL_MS");
    }

    void eachPeriodIsDrawnWithItsRecords_data() {
        // The integer column is the ChartPeriod value, cast back in the test and used as the tab
        // index.
        QTest::addColumn<int>("periodCode");
        QTest::addColumn<QString>("picture");
        QTest::newRow("day") << 0 << "energy-day.png";
        QTest::newRow("week") << 1 << "energy-week.png";
        QTest::newRow("month") << 2 << "energy-month.png";
        QTest::newRow("year") << 3 << "energy-year.png";
    }

    void eachPeriodIsDrawnWithItsRecords() {
        QFETCH(int, periodCode);
        const auto period = static_cast<ChartPeriod>(periodCode);
        QFETCH(QString, picture);
        const day_value today = m_history->today();
        // Every row starts from today, whatever period and pick the previous row or test left.
        click("m_button_this_period");
        selectPeriod(period);
        QVERIFY(shows(period, today));
        const QStringList values = expected(period, today);
        // One plotted point per record: 24 for a day, 7 for a week, the month's day count, or 12
        // for a year.
        QCOMPARE(line()->count(), values.size());
        QCOMPARE(chart().numberOfRecordsForPlot(), std::size_t(values.size()));
        // The plotted line is the scaled values: largest at the top interval of the Y range.
        QVERIFY(chart().getMaxDataValue() > 0);
        QVERIFY(chart().yTop() > chart().getMaxDataValue());
        if (period == ChartPeriod::week) {
            // A whole week for the picture: the one before.
            click("m_button_prev");
            // Today's week may still have days to come, which hold zero; the previous week is
            // complete, and shows() checks it from the chart's own first weekday.
            QVERIFY(shows(period, today - 7));
        }
        savePicture(qPrintable(picture));
    }

    void navigationAsksForThePickedDates() {
        const day_value today = m_history->today();
        const civil_date now = civil_from_day(today);
        click("m_button_this_period");
        selectPeriod(ChartPeriod::day);
        QVERIFY(shows(ChartPeriod::day, today));

        // Index before the clicks, so requests() sees only the two navigation requests.
        qsizetype from = m_written->count();
        click("m_button_prev");
        QVERIFY(shows(ChartPeriod::day, today - 1));
        click("m_button_next");
        QVERIFY(shows(ChartPeriod::day, today));
        // Each request is "ENERGY", then key=value for the pick, then an empty line; day mode
        // sends the full day text.
        QCOMPARE(requests(from), (QStringList{"ENERGY\nday=" + day_text(today - 1) + "\n\n",
                                              "ENERGY\nday=" + day_text(today) + "\n\n"}));

        // Last year's popup item keeps the month and day (clipped to the month's end).
        from = m_written->count();
        choose("m_popup_year", QString::number(now.year - 1));
        // Expected pick: today's month and day in last year, the day clipped to that month's
        // length and raised to the history's first day; e.g. a today of January 5 gives last
        // year's January 10, and a today of February 29 gives February 28.
        const day_value last_year =
            std::max(m_history->first(),
                     day_from_civil(now.year - 1, now.month,
                                    std::min(now.day, days_in_month(now.year - 1, now.month))));
        QVERIFY(shows(ChartPeriod::day, last_year));
        choose("m_popup_month", QStringLiteral("Feb"));
        // The month change keeps the day, clipped to last year's February: a day of 30 becomes 28,
        // or 29 in a leap year.
        const day_value february =
            day_from_civil(now.year - 1, 2,
                           std::min(civil_from_day(last_year).day, days_in_month(now.year - 1, 2)));
        QVERIFY(shows(ChartPeriod::day, february));
        // The day popup's item "3" picks the third of the month shown.
        choose("m_popup_week_day", QStringLiteral("3"));
        QVERIFY(shows(ChartPeriod::day, day_from_civil(now.year - 1, 2, 3)));
        QCOMPARE(
            requests(from),
            (QStringList{"ENERGY\nday=" + day_text(last_year) + "\n\n",
                         "ENERGY\nday=" + day_text(february) + "\n\n",
                         "ENERGY\nday=" + day_text(day_from_civil(now.year - 1, 2, 3)) + "\n\n"}));

        // Week mode asks with the week's first day; month and year with theirs.
        from = m_written->count();
        selectPeriod(ChartPeriod::week);
        // Switching period keeps the pick made above, so the same day is checked in all three
        // modes.
        const day_value picked = chart().pickedDate();
        QVERIFY(shows(ChartPeriod::week, picked));
        selectPeriod(ChartPeriod::month);
        QVERIFY(shows(ChartPeriod::month, picked));
        selectPeriod(ChartPeriod::year);
        QVERIFY(shows(ChartPeriod::year, picked));
        // Week asks with its first day's full text, month with YYYYMM and year with YYYY, cut from
        // the same day text.
        QCOMPARE(requests(from),
                 (QStringList{"ENERGY\nweek=" + day_text(chart_week_start(picked)) + "\n\n",
                              "ENERGY\nmonth=" + day_text(picked).left(6) + "\n\n",
                              "ENERGY\nyear=" + day_text(picked).left(4) + "\n\n"}));
    }

    // Replies come in order: each click's reply arrives after the user moved on, and only the
    // last is for the day shown.
    void tenFastPreviousClicksEndOnTheLastPick() {
        const day_value today = m_history->today();
        click("m_button_this_period");
        selectPeriod(ChartPeriod::day);
        QVERIFY(shows(ChartPeriod::day, today));
        QList<QStringList> drawn;
        // Records every reload while the chart's pick is ten days back, including reloads for
        // replies to picks made before the last click.
        const auto recorder = connect(&chart(), &plotViewControl::graphReloaded, this, [&] {
            if (chart().pickedDate() == today - 10) {
                drawn.append(chart().rawData());
            }
        });
        // Ten clicks with no wait between them, so replies for earlier picks can still be on their
        // way when the last pick is made.
        for (int i = 0; i < 10; ++i) {
            click("m_button_prev");
        }
        QVERIFY(shows(ChartPeriod::day, today - 10));
        // A round trip after the last reply: nothing more is still on its way.
        const qsizetype from = m_written->count();
        click("m_button_next");
        QVERIFY(shows(ChartPeriod::day, today - 9));
        disconnect(recorder);
        // Exactly one ENERGY request for the single click after the burst.
        QCOMPARE(requests(from).size(), 1);
        // A day of 24 zeros is tolerated as what the chart may draw before its reply; any other
        // values drawn for that day must be its own history, not an earlier pick's.
        const QStringList zeros(24, QStringLiteral("0"));
        for (const QStringList& values : drawn) {
            if (values != zeros) {
                QCOMPARE(values, m_history->day(today - 10));
            }
        }
    }

    // From the smallest window to a wide one, in every period: the labels shown never run
    // together, and a wide window shows them all.
    void xLabelsNeverOverlap() {
        QWidget& window = *m_delegate->window();
        const day_value today = m_history->today();
        click("m_button_this_period");
        for (const ChartPeriod period :
             {ChartPeriod::day, ChartPeriod::week, ChartPeriod::month, ChartPeriod::year}) {
            selectPeriod(period);
            QVERIFY(shows(period, today));
            // Widths step by 60 from the smallest the window allows up to 1900, at the opening
            // height; each step must show some labels and no two overlapping.
            for (int width = window.minimumSizeHint().width(); width <= 1900; width += 60) {
                window.resize(width, m_firstSize.height());
                QTest::qWait(20);  // the layout, which thins the labels for its plot width
                QVERIFY2(labelsApart(shownXLabels()), qPrintable(QString::number(width)));
                QVERIFY(!shownXLabels().isEmpty());
            }
            // At the widest step every record has its label.
            QCOMPARE(shownXLabels().size(), qsizetype(chart().numberOfRecordsForPlot()));
        }
        // Back to the opening size and day mode, waiting for the 24 hour labels, so later tests
        // start from the page as it first appeared.
        window.resize(m_firstSize);
        selectPeriod(ChartPeriod::day);
        QTRY_COMPARE(shownXLabels().size(), 24);
    }

    void pushMovesTodaysPointAndHoverShowsIt() {
        const day_value today = m_history->today();
        click("m_button_this_period");
        selectPeriod(ChartPeriod::day);
        QVERIFY(shows(ChartPeriod::day, today));
        // Read again here; the push below is for this hour of today.
        const int hour = current_hour();

        // Whole ratios make exact texts: 2 lb CO2 and 4 USD per kWh.
        find<QPushButton>("m_button_options")->click();
        QTRY_VERIFY(find<QDialog>("m_panel")->isVisible());
        choose("m_popup_co2_unit", QStringLiteral("lb"));
        choose("m_popup_cost_unit", QStringLiteral("USD"));
        for (const auto& [field, ratio] :
             {std::pair{"m_input_co2_ratio", "2"}, std::pair{"m_input_cost_ratio", "4"}}) {
            auto* input = find<QLineEdit>(field);
            // Selecting all before typing makes the keys replace the field's text.
            input->selectAll();
            QTest::keyClicks(input, QString::fromLatin1(ratio));
        }
        find<QPushButton>("m_button_save_options")->click();
        QTRY_VERIFY(!find<QDialog>("m_panel")->isVisible());

        // The hour just stored, as the daemon pushes it: 250 Wh this hour.
        m_delegate->readResponseChunk("ENERGY_PUSH\ndate=" + day_text(today) +
                                      QByteArray::number(hour).rightJustified(2, '0') +
                                      "\nday=250\nmonth=9999\nyear=99999\n\n");
        // The push is fed straight to the delegate as a daemon reply; its date is YYYYMMDD
        // followed by the two-digit hour, and only that hour's cell is checked, not the month and
        // year figures.
        QTRY_COMPARE(chart().rawData().at(hour), QStringLiteral("250"));
        // 250 Wh is plotted as 0.25, in kWh.
        QCOMPARE(line()->at(hour).y(), 0.25);

        auto* view = find<QChartView>("m_hostView");
        const QPointF point =
            view->chart()->mapToPosition(line()->at(hour), view->chart()->series().value(0));
        // The point's scene position mapped into view coordinates, then moved 3 px right and 4 px
        // up, so the cursor is near the point but not on it.
        const QPoint near = view->mapFromScene(view->chart()->mapToScene(point)) + QPoint(3, -4);
        QTest::mouseMove(view->viewport(), near);
        // 0.25 kWh at 2 lb and 4 USD per kWh gives 0.5 lb and 1 USD; the figures are right-aligned
        // to four characters.
        QTRY_COMPARE(chart().annotationText(),
                     QStringLiteral("Hour %1\n0.25 kWh\n 0.5 lb CO2\n   1 USD").arg(hour));
        savePicture("energy-annotation.png");

        // Far from every point nothing new is selected; an action removes the box.
        QTest::mouseMove(view->viewport(), QPoint(2, 2));
        QVERIFY(!chart().annotationText().isEmpty());
        click("m_button_prev");
        // The prev click clears the box at once, before its reply is awaited.
        QVERIFY(chart().annotationText().isEmpty());
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::energyChartTest>(argc, argv);
}

#include "energy_chart_test.moc"
