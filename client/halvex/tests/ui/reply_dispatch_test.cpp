// Replies from the daemon as the long-lived channel delivers them, read off the window's widgets.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <ctime>
#include <memory>

#include "client/halvex/core/chart_calendar.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex::test {

namespace {

// A STATUS reply with the six values a complete status needs.
constexpr const char* kCompleteStatus =
    "STATUS\nstate=0\nmodel_name=Volta 1500\npower_condition=0\nac_present=yes\n"
    "battery_capacity=80\nbattery_remainingtime=3660\nload=45000\n\n";

}  // namespace

// Drives one delegate by handing reply text straight to readResponseChunk, as if the channel had
// read it, then checks the window's labels and actions by object name.
class replyDispatchTest : public QObject {
    Q_OBJECT

private:
    // Created in this order by init and reset in the reverse order by cleanup, so the delegate
    // goes before the prompt it was built with.
    std::unique_ptr<appRoot> m_root;
    std::unique_ptr<recordingPrompt> m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

    halvexAppDelegate& delegate() { return *m_delegate; }
    // One call stands for one read from the channel: it may hold part of a message, one message or
    // several.
    void feed(const QByteArray& text) { m_delegate->readResponseChunk(text); }
    // A label that cannot be found yields "<missing>", so a renamed outlet fails the comparison
    // instead of dereferencing null.
    QString text(const char* outlet) {
        const auto* label = m_delegate->window()->findChild<QLabel*>(QString::fromLatin1(outlet));
        return label != nullptr ? label->text() : QStringLiteral("<missing>");
    }
    // Returns null when no action has this name; callers dereference it directly.
    QAction* action(const char* outlet) {
        return m_delegate->window()->findChild<QAction*>(QString::fromLatin1(outlet));
    }

private slots:
    // An installed service that is not running: the channel stays closed and nothing polls,
    // so every change on the page comes from the texts the test feeds.
    void init() {
        // A new root per test, with the service installed but not started.
        m_root = std::make_unique<appRoot>();
        m_root->installService();
        m_prompt = std::make_unique<recordingPrompt>();
        m_delegate = std::make_unique<halvexAppDelegate>(*m_prompt);
        // Both launch steps run, in this order, before anything is fed.
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        // Confirms the channel is closed, so nothing but the fed text changes the page.
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Not Running"));
    }

    void cleanup() {
        m_delegate.reset();
        m_prompt.reset();
        m_root.reset();
    }

    // A message is only handled once its blank line arrives: after the first chunk the model still
    // reads Unknown and the capacity is empty, and the second chunk's closing "\n\n" completes one
    // STATUS whose battery_capacity=80 and battery_charging=yes give "80 % (Charging)".
    void statusInTwoChunksIsParsedOnceWhole() {
        feed("STATUS\nmodel_name=Volta 1500\nstate=0\n");
        QCOMPARE(text("m_text_model_name"), QStringLiteral("Unknown"));
        QVERIFY(text("m_text_battery_capacity").isEmpty());

        feed("battery_capacity=80\nbattery_charging=yes\n\n");
        QCOMPARE(text("m_text_model_name"), QStringLiteral("Volta 1500"));
        QCOMPARE(text("m_text_battery_capacity"), QStringLiteral("80 % (Charging)"));
    }

    // Only a STATUS reply restores the status, whatever subset of values it holds; a STATUS_PUSH
    // with the same values does not, and neither does a reply with state=3.
    void statusRestoredByTheFirstStatusReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("restored");
        const QByteArray complete{kCompleteStatus};
        QTest::newRow("status reply, every value") << complete << true;
        QTest::newRow("same values as a push")
            << QByteArray(complete).replace("STATUS\n", "STATUS_PUSH\n") << false;
        // A UPS reports any subset of the values: none of them is needed.
        QTest::newRow("status reply without load")
            << QByteArray(complete).replace("load=45000\n", "") << true;
        QTest::newRow("capacity and mains only")
            << QByteArray("STATUS\nstate=0\nbattery_capacity=80\nac_present=yes\n\n") << true;
        QTest::newRow("the UPS is lost") << QByteArray("STATUS\nstate=3\n\n") << false;
    }

    void statusRestoredByTheFirstStatusReply() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, restored);
        // Feeds the row's reply as one read.
        delegate().readResponseChunk(reply);
        QCOMPARE(delegate().isStatusRestored(), restored);
    }

    // Only what the UPS reports on this connection shows: a row it does not report is hidden and
    // empty, also after a UPS that did report it.
    void unreportedRowsAreHiddenAndNothingStaysFromAnEarlierUps() {
        // A row counts as shown only when its label is visible and has text; the label is
        // dereferenced unchecked.
        const auto shown = [this](const char* outlet) {
            const auto* label =
                delegate().window()->findChild<QLabel*>(QString::fromLatin1(outlet));
            return !label->isHidden() && !label->text().isEmpty();
        };
        // The complete status with its load swapped for a rating, so the load row must stay
        // hidden.
        feed(QByteArray(kCompleteStatus).replace("load=45000\n", "output_rating_watt=600000\n"));
        // Unhides the status groups; before this no row can pass the shown check.
        delegate().hideStatus(false);
        QVERIFY(shown("m_text_model_name"));
        QVERIFY(shown("m_text_runtime"));
        QVERIFY(!shown("m_text_load"));
        QCOMPARE(text("m_text_rating_power"), QStringLiteral("600 Watt"));
        // The load arrives later: its row appears, with the rating reported earlier.
        feed("STATUS_PUSH\nstate=0\nload=45000\n\n");
        // The rating reported earlier is kept: 45000 is 45 %, and 45 % of the 600 Watt rating is
        // 270 Watt.
        QCOMPARE(text("m_text_load"), QStringLiteral("270 Watt (45 %)"));

        // Another UPS on a new connection: capacity and mains only.
        delegate().clearUI();
        feed("STATUS\nstate=0\nbattery_capacity=90\nac_present=yes\n\n");
        delegate().hideStatus(false);
        for (const char* outlet : {"m_text_model_name", "m_text_rating_power",
                                   "m_text_power_condition", "m_text_runtime", "m_text_load"}) {
            QVERIFY2(!shown(outlet), outlet);
            QVERIFY2(text(outlet).isEmpty(), outlet);
        }
        // No charging flags: the capacity without a made-up battery state.
        QCOMPARE(text("m_text_battery_capacity"), QStringLiteral("90 %"));
        // Neither model nor rating: no empty box for them.
        const auto* property_box =
            delegate().window()->findChild<QGroupBox*>(QStringLiteral("m_box_property_text_group"));
        // The property box hides while it has neither model nor rating.
        QVERIFY(property_box->isHidden());
        // A push with only a model brings the box back.
        feed("STATUS_PUSH\nstate=0\nmodel_name=Later\n\n");
        QVERIFY(!property_box->isHidden());
        QCOMPARE(text("m_text_model_name"), QStringLiteral("Later"));
    }

    void communicationLostWhileConnectedRestartsPolling() {
        feed(kCompleteStatus);
        // Marks service and communication ready, since init leaves the daemon not running.
        delegate().setServiceReady(true);
        delegate().setCommunicationReady(true);
        delegate().hideStatus(false);
        const auto* status_box =
            delegate().window()->findChild<QGroupBox*>(QStringLiteral("m_box_status_text_group"));
        QVERIFY(!status_box->isHidden());

        // state=3 while connected reads as Communication Lost on both state labels and drops the
        // communication and status flags.
        feed("STATUS_PUSH\nstate=3\n\n");
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Communication Lost"));
        QCOMPARE(text("m_text_daemon_state2"), QStringLiteral("Communication Lost"));
        QVERIFY(!delegate().isCommunicationReady());
        QVERIFY(!delegate().isStatusRestored());
        QVERIFY(status_box->isHidden());
        QVERIFY(text("m_text_load").isEmpty());
        // Losing communication starts the polling timer again.
        QVERIFY(delegate().getTimerPollingRef()->isActive());
    }

    // Without the ready flags the same state=3 push leaves the state text, the restored status and
    // the stopped timer as they were.
    void communicationLostWhileNotConnectedChangesNothing() {
        feed(kCompleteStatus);
        feed("STATUS_PUSH\nstate=3\n\n");
        QCOMPARE(text("m_text_daemon_state"), QStringLiteral("Not Running"));
        QVERIFY(delegate().isStatusRestored());
        QVERIFY(!delegate().getTimerPollingRef()->isActive());
    }

    void utilityFailureShowsMuteItemWhenAlarmOn_data() {
        QTest::addColumn<QByteArray>("alarm");
        QTest::addColumn<bool>("shown");
        QTest::newRow("alarm on") << QByteArray("on") << true;
        QTest::newRow("alarm off") << QByteArray("off") << false;
    }

    void utilityFailureShowsMuteItemWhenAlarmOn() {
        QFETCH(QByteArray, alarm);
        QFETCH(bool, shown);
        // The CONFIG reply sets the alarm setting before any push arrives.
        delegate().readResponseChunk("CONFIG\nalarm=" + alarm + "\n\n");
        feed("STATUS_PUSH\nstate=0\nac_present=yes\n\n");
        QAction* mute = action("m_mute_item");
        // With mains present the mute item stays hidden.
        QVERIFY(!mute->isVisible());

        // state=1 without mains shows and enables the item only when the alarm is on.
        feed("STATUS_PUSH\nstate=1\nac_present=no\n\n");
        QCOMPARE(mute->isVisible(), shown);
        QCOMPARE(mute->isEnabled(), shown);

        // Mains coming back hides the item again.
        feed("STATUS_PUSH\nstate=0\nac_present=yes\n\n");
        QVERIFY(!mute->isVisible());
    }

    void mutedAlarmDisablesMuteItem() {
        // No CONFIG has been fed here, yet a failure with alarm_state=2 shows an enabled mute
        // item.
        feed("STATUS_PUSH\nstate=1\nac_present=no\nalarm_state=2\n\n");
        QAction* mute = action("m_mute_item");
        QVERIFY(mute->isVisible());
        QVERIFY(mute->isEnabled());

        // alarm_state=3 keeps the item visible but disables it.
        feed("STATUS_PUSH\nstate=1\nac_present=no\nalarm_state=3\n\n");
        QVERIFY(mute->isVisible());
        QVERIFY(!mute->isEnabled());
    }

    // A VA rating goes before the watts, e.g. 1000000 gives "1000 VA / 600 Watt"; a rating of 0
    // leaves the load as a bare "45 %".
    void loadAndRatingTexts_data() {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("rating");
        QTest::newRow("watt rating")
            << QByteArray("load=45000\noutput_rating_watt=600000\n")
            << QStringLiteral("270 Watt (45 %)") << QStringLiteral("600 Watt");
        QTest::newRow("watt and VA rating")
            << QByteArray("load=45000\noutput_rating_watt=600000\napparent_power=1000000\n")
            << QStringLiteral("270 Watt (45 %)") << QStringLiteral("1000 VA / 600 Watt");
        QTest::newRow("no watt rating") << QByteArray("load=45000\noutput_rating_watt=0\n")
                                        << QStringLiteral("45 %") << QString();
    }

    void loadAndRatingTexts() {
        QFETCH(QByteArray, values);
        QFETCH(QString, load);
        QFETCH(QString, rating);
        delegate().readResponseChunk("STATUS_PUSH\nstate=0\n" + values + "\n");
        QCOMPARE(text("m_text_load"), load);
        // A null expected rating skips the rating check.
        if (!rating.isNull()) {
            QCOMPARE(text("m_text_rating_power"), rating);
        }
    }

    // Every message of one read shows at once, in text order; a failed SETUP refuses only
    // itself.
    void everyMessageOfOneReadShows() {
        // A SETUP with error_id=0 is followed in the same read by a push that still applies; with
        // no rating known the load shows only its percent.
        feed("SETUP\nerror_id=0\n\nSTATUS_PUSH\nstate=0\nload=45000\n\n");
        QCOMPARE(text("m_text_load"), QStringLiteral("45 %"));

        // Three messages in one read run in order: alarm=on applies first, then the mains failure
        // push sets power_condition=1 to Blackout and shows the mute item.
        feed(
            "CONFIG\nalarm=on\n\nSTATUS_PUSH\nstate=0\nac_present=yes\n\n"
            "STATUS_PUSH\nstate=1\nac_present=no\npower_condition=1\n\n");
        QCOMPARE(text("m_text_power_condition"), QStringLiteral("Blackout"));
        QVERIFY(action("m_mute_item")->isVisible());
        // Of a STATUS and a push in one read the later wins: 13000 gives "13 %".
        feed("STATUS\nstate=0\nload=12000\n\nSTATUS_PUSH\nstate=0\nload=13000\n\n");
        QCOMPARE(text("m_text_load"), QStringLiteral("13 %"));
    }

    // A new event without a duration or date has none: the old event's texts go.
    void aNewEventLeavesNothingOfTheOldOne() {
        feed(kCompleteStatus);
        delegate().hideStatus(false);
        const QByteArray ended =
            "STATUS_PUSH\nstate=0\npower_event_result=1\npower_event_date=1700000000\n"
            "power_event_during=150\n\n";
        // An ended event: 150 gives a duration text ending in "2 minutes" and a date text starting
        // with "at ".
        feed(ended);
        QVERIFY(text("m_text_last_batt_cause_during").endsWith(QStringLiteral("2 minutes")));
        QVERIFY(text("m_text_last_batt_cause_date").startsWith(QStringLiteral("at ")));

        // The next blackout begins: a new date, no duration yet.
        feed("STATUS_PUSH\nstate=0\npower_event_date=1700090000\n\n");
        QVERIFY(text("m_text_last_batt_cause_during").isEmpty());
        QVERIFY(!text("m_text_last_batt_cause_date").isEmpty());
        // It ends: its duration comes alone, the date stays.
        feed("STATUS_PUSH\nstate=0\npower_event_during=30\n\n");
        QCOMPARE(text("m_text_last_batt_cause_during"), QStringLiteral("for < 1 minute"));
        QVERIFY(!text("m_text_last_batt_cause_date").isEmpty());

        // A STATUS reply holds the whole event: an event without a date has none.
        feed(ended);
        // A STATUS reply replaces the whole event, so a result without date or duration empties
        // and hides both rows; result 2 reads "Low Voltage".
        feed("STATUS\nstate=0\npower_event_result=2\n\n");
        QCOMPARE(text("m_text_last_batt_cause_event"), QStringLiteral("Low Voltage"));
        QVERIFY(text("m_text_last_batt_cause_during").isEmpty());
        QVERIFY(text("m_text_last_batt_cause_date").isEmpty());
        const auto hidden = [this](const char* outlet) {
            return delegate().window()->findChild<QLabel*>(QString::fromLatin1(outlet))->isHidden();
        };
        QVERIFY(hidden("m_text_last_batt_cause_during"));
        QVERIFY(hidden("m_text_last_batt_cause_date"));
    }

    void configReplySetsConfigRestoredOnce() {
        // A CONFIG_PUSH does not set the config restored; only the CONFIG reply does.
        feed("CONFIG_PUSH\nalarm=on\n\n");
        QVERIFY(!delegate().isConfigRestored());
        feed("CONFIG\nalarm=on_sometime\nmute_in_shutdown=on\n\n");
        QVERIFY(delegate().isConfigRestored());
        QVERIFY(delegate()
                    .window()
                    ->findChild<QRadioButton*>(QStringLiteral("m_radiobox_alarm_on_sometime"))
                    ->isChecked());
        QVERIFY(!delegate()
                     .window()
                     ->findChild<QCheckBox*>(QStringLiteral("m_checkbox_mute_ups_after_shutdown"))
                     ->isChecked());
    }

    void valuesOutsideTheirTablesShowUnknown() {
        // The restored flag is set directly, without a STATUS reply.
        delegate().setStatusRestored(true);
        // power_condition 9 and power_event_result 42 are outside their tables and read Unknown;
        // negative duration and date are fed alongside.
        feed(
            "STATUS_PUSH\nstate=0\npower_condition=9\nbattery_capacity=50\n"
            "power_event_result=42\npower_event_during=-5\npower_event_date=-1\n\n");
        QCOMPARE(text("m_text_power_condition"), QStringLiteral("Unknown"));
        QCOMPARE(text("m_text_last_batt_cause_event"), QStringLiteral("Unknown"));

        // An empty value also reads Unknown.
        feed("STATUS_PUSH\nstate=0\npower_condition=\n\n");
        QCOMPARE(text("m_text_power_condition"), QStringLiteral("Unknown"));
    }

    // Whatever arrives on the channel, the window keeps reading.
    void garbageOnTheChannelIsSurvived() {
        // The explicit size of 14 keeps the bytes after the embedded zero byte.
        feed(QByteArray("\xff\xfe\x00garbage\xc3\n\n", 14));
        // Lines with an empty key, an empty value or no "=" at all.
        feed("STATUS\n=\n==\nstate\n\n");
        // A single line of 100000 bytes.
        feed(QByteArray(100000, 'x').append("\n\n"));
        feed("STATUS_PUSH\nmodel_name=" + QByteArray(200, 'm') + "\n\n");
        // Month 13 and day 99 do not make a date, and "2024" is too short; neither restores the
        // energy data, and the chart's range still starts today.
        feed("ENERGY\nmin_date=20241399\n\n");
        feed("ENERGY\nmin_date=2024\n\n");
        QVERIFY(!delegate().isEnergyRestored());
        const day_value today = local_day(std::time(nullptr));
        QCOMPARE(delegate().getPlotViewControl()->range().first, today);

        // After all of it an ordinary push still updates the page: 12000 gives "12 %".
        feed("STATUS_PUSH\nstate=0\nload=12000\n\n");
        QCOMPARE(text("m_text_load"), QStringLiteral("12 %"));
    }

    void energyRepliesReachTheChart() {
        // min_date sets the first day of the chart range; today and the picked date are both the
        // local day now.
        feed("ENERGY\nmin_date=20240305\n\n");
        QVERIFY(delegate().isEnergyRestored());
        const plotViewControl& chart = *delegate().getPlotViewControl();
        const day_value today = local_day(std::time(nullptr));
        QCOMPARE(chart.range().first, day_from_civil(2024, 3, 5));
        QCOMPARE(chart.range().today, today);
        QCOMPARE(chart.pickedDate(), today);

        // Nothing was asked for: a reply is not drawn.
        feed("ENERGY\nday=" + QByteArray("5,").repeated(23) + "5\n\n");
        QCOMPARE(chart.rawData(), QStringList(24, QStringLiteral("0")));

        // Today's push reaches its hour; yesterday's is not today's chart.
        const auto stamp = [](day_value day) {
            const civil_date date = civil_from_day(day);
            return QString::asprintf("%04d%02d%02d10", date.year, date.month, date.day).toLatin1();
        };
        // Today's push writes its day value to hour 10.
        feed("ENERGY_PUSH\ndate=" + stamp(today) + "\nday=7\nmonth=70\nyear=700\n\n");
        QCOMPARE(chart.rawData().at(10), QStringLiteral("7"));
        // A push for yesterday leaves today's hour 10 at 7.
        feed("ENERGY_PUSH\ndate=" + stamp(today - 1) + "\nday=9\nmonth=90\nyear=900\n\n");
        QCOMPARE(chart.rawData().at(10), QStringLiteral("7"));
    }

    // The chart's reply in one read with pushes around it is drawn, and matched to its request
    // by its period: a reply for a day no longer shown is dropped.
    void aChartReplyAmongPushesIsDrawnForTheDayItAnswers() {
        feed("ENERGY\nmin_date=20240305\n\n");
        plotViewControl& chart = *delegate().getPlotViewControl();
        // Service ready before the request is sent; the call returns true here.
        delegate().setServiceReady(true);
        const day_value today = local_day(std::time(nullptr));
        const auto day_reply = [](int watt_hours) {
            return "ENERGY\nday=" + (QByteArray::number(watt_hours) + ",").repeated(23) +
                   QByteArray::number(watt_hours) + "\n\n";
        };
        const QByteArray push = "STATUS_PUSH\nstate=0\nload=12000\n\n";

        QVERIFY(chart.asycnRequestPeriodData());
        // The day reply between two pushes is matched to the waiting request and drawn.
        feed(push + day_reply(5) + push);
        QCOMPARE(chart.rawData(), QStringList(24, QStringLiteral("5")));

        // Two moves back: the first day's reply is no longer shown, the second's is.
        chart.ctrlPreviousDate();
        chart.ctrlPreviousDate();
        // The reply for the first move's day, today - 1, is dropped because today - 2 is picked;
        // the chart is left at zeros.
        feed(day_reply(6) + push);
        QCOMPARE(chart.pickedDate(), today - 2);
        QCOMPARE(chart.rawData(), QStringList(24, QStringLiteral("0")));
        // The reply for today - 2 is drawn even with a push before it.
        feed(push + day_reply(7));
        QCOMPARE(chart.rawData(), QStringList(24, QStringLiteral("7")));
        // A stray reply answers nothing.
        feed(day_reply(8));
        QCOMPARE(chart.rawData(), QStringList(24, QStringLiteral("7")));
    }
};

}  // namespace valmon::halvex::test

// Runs the test class through run_ui_test.
int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::replyDispatchTest>(argc, argv);
}

#include "reply_dispatch_test.moc"
