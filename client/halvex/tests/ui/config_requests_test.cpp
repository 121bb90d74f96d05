// The configuration page's requests and rules through the delegate, as root, with a relay that
// records each request and answers what the test tells it: the request text of every control,
// the lock's enable rules, the self-test hold, the script editor's Save and the per-host readers.
#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "client/halvex/tests/runtime/app_root.h"
#include "client/halvex/tests/ui/ui_test_support.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "platform/prefs/host_uuid.h"

namespace valmon::halvex::test {

namespace {

// A SETUP reply with error_id=1, which the tests treat as a confirmed change; error_id=2 and 3 are
// refusals.
const QString kSetupOk = QStringLiteral("SETUP\nerror_id=1\n\n");
// An unsolicited status push, placed around replies to show that pushes are skipped when the reply
// is read.
const QString kPush = QStringLiteral("STATUS_PUSH\nstate=0\nac_present=1\n\n");

// Returns the whole file as text, or empty text when the file cannot be read.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of commands, `size` bytes in all, without a final line break.
QString script_of_size(std::size_t size) {
    std::string script;
    // Whole lines are added only while another 8 bytes stay below size; resize then pads with '#'.
    // For 20: two lines make 16 bytes, and four '#' bring it to 20, so the last line never ends in
    // a break.
    while (script.size() + 8 < size) {
        script += "echo ok\n";
    }
    script.resize(size, '#');
    return QString::fromStdString(script);
}

// The script is escaped as the daemon sends it, between the SCRIPT_GET line and the blank line
// that ends the reply.
QString script_get_reply(const std::string& script) {
    std::string reply = "SCRIPT_GET\n";
    add_escape_char(script, reply);
    return QString::fromStdString(reply + "\n\n");
}

// The per-host preferences with one low-battery trigger: its "Enabled" entry as given (none when
// empty) and its level.
std::string level_trigger_plist(std::string_view enabled, int level) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>UPSDefaultThresholds</key><dict><key>UPSShutdownAtLevel</key><dict>";
    // With no Enabled key the reader is expected to leave the box as it was.
    if (!enabled.empty()) {
        text += "<key>Enabled</key>" + std::string{enabled};
    }
    return text + "<key>Value</key><integer>" + std::to_string(level) +
           "</integer></dict></dict></dict></plist>\n";
}

// Takes the list by value, so the caller's list is unchanged; every copy of each removed name
// goes.
QStringList without(QStringList list, const QStringList& removed) {
    for (const QString& name : removed) {
        list.removeAll(name);
    }
    return list;
}

// Every control the lock's rule decides on.
const char* const kRuledControls[] = {
    "m_radiobox_alarm",
    "m_checkbox_mute_ups_after_shutdown",
    "m_combobox_sensitivity",
    "m_button_test",
    "m_checkbox_auto_startup_os",
    "m_checkbox_turn_off_ups",
    "m_checkbox_auto_turn_on_ups",
    "m_combobox_delay_off_ups",
    "m_checkbox_force_ups_reboot",
    "m_checkbox_change_sleep_to_hibernate",
    "m_button_shutdown_os_options",
    "m_button_external_cmd",
    "m_button_daemon_installed",
    "m_button_daemon_upgrade",
};

}  // namespace

// Runs as root with a relay script, "valpipe", that appends each request to a log and prints
// whatever reply the test last set.
class configRequestsTest : public QObject {
    Q_OBJECT

private:
    // Destroyed after m_delegate, and cleanup also resets the delegate first.
    std::unique_ptr<AppRoot> m_root;
    recordingPrompt m_prompt;
    std::unique_ptr<halvexAppDelegate> m_delegate;

    std::string log_path() const { return m_root->file("/requests.log"); }
    // What every relay from now on answers.
    void answer(const QString& reply) const {
        // Overwrites the reply file; each relay prints it only after reading its request, so the
        // new reply reaches every relay started from now on.
        std::ofstream(m_root->file("/reply")) << reply.toStdString();
    }
    // The requests the relays received since the last call, once every one is answered.
    QStringList sent() const {
        // Waits for every pending request to be answered; on a timeout it returns a marker, so the
        // comparison fails with a readable list instead of a partial log.
        if (!changes_answered(*m_delegate, 10'000)) {
            return {QStringLiteral("(a request still waits)")};
        }
        const QString log = QString::fromStdString(read_all(log_path()));
        // Truncating the log means the next call sees only the requests made after this one.
        std::ofstream{log_path(), std::ios::trunc};
        QStringList requests;
        // Requests end in a blank line. A log of "SETUP\na=on\n\nSETUP\nb=off\n\n" splits into two
        // parts, SkipEmptyParts drops the empty tail, and the terminator is added back to each.
        for (const QString& request : log.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
            requests.append(request + QStringLiteral("\n\n"));
        }
        return requests;
    }

    template <typename Widget>
    Widget* find(const char* outlet) const {
        return m_delegate->window()->findChild<Widget*>(QString::fromLatin1(outlet));
    }
    // The delegate's cached configuration, which tests preset before a change and check after the
    // reply.
    daemon_config& cached() const { return *m_delegate->getIpcProtocol()->getConfig(); }

    // Polling complete, the first CONFIG applied, a UPS with long delays; then the lock opened.
    void ready_and_unlocked() const {
        halvexAppDelegate& d = *m_delegate;
        d.setServiceReady(true);
        d.setCommunicationReady(true);
        d.setConfigRestored(true);
        // Long delays are made available before changeDelayOffList, so the delay list is built
        // with them.
        d.getIpcProtocol()->getProperty()->off_delay_supported = true;
        d.changeDelayOffList();
        // Row 1 is the alarm row under which the mute box is enabled.
        d.setAlarm(1);
        // Unlocked last, after everything is ready, as lockRuleTable's ready cases are.
        d.unlockKey();
    }

    // What the application logs while `act` runs (its log mirrored to standard error).
    template <typename Act>
    std::string logged_during(Act act) const {
        const std::string captured = m_root->file("/stderr");
        // Flushed first, so output already buffered is not counted as output of `act`.
        std::fflush(stderr);
        // The original descriptor is kept so that dup2 can put standard error back afterwards.
        const int saved = ::dup(STDERR_FILENO);
        if (std::freopen(captured.c_str(), "w", stderr) == nullptr) {
            return "(standard error not captured)";
        }
        act();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        return read_all(captured);
    }

private slots:
    // Makes the application mirror its log to standard error, where logged_during captures it.
    void initTestCase() { ::setenv("ORVANE_LOG_STDERR", "1", 1); }

    void init() {
        m_root = std::make_unique<AppRoot>();
        // The relay stores lines until the empty one that ends a request and only then prints the
        // reply, so a request without its blank line would never be answered.
        m_root->script_resource(
            "valpipe", "while IFS= read -r line; do printf '%s\\n' \"$line\" >> " + log_path() +
                           "; [ -z \"$line\" ] && break; done\ncat " + m_root->file("/reply"));
        // By default every request is confirmed.
        answer(kSetupOk);
        // Reset here as well, because lockRuleTable and the script tests call init again within
        // one slot.
        m_prompt = recordingPrompt{};
        m_delegate = std::make_unique<halvexAppDelegate>(m_prompt);
    }
    void cleanup() {
        m_delegate.reset();
        m_root.reset();
    }

    void everyCheckBoxSendsItsKeyAndCachesTheConfirmedValue() {
        ready_and_unlocked();
        daemon_config& c = cached();
        // Each box is bound by reference to its cached field, so the loop can preset the field and
        // check it after the reply.
        const struct {
            const char* outlet;
            const char* key;
            bool& field;
        } boxes[] = {
            {"m_checkbox_mute_ups_after_shutdown", "mute_in_shutdown", c.mute_in_shutdown},
            {"m_checkbox_turn_off_ups", "auto_off_in_shutdown", c.auto_off_in_shutdown},
            {"m_checkbox_auto_turn_on_ups", "auto_restart", c.auto_restart},
            {"m_checkbox_force_ups_reboot", "force_reboot", c.force_reboot},
            // The daemon's key has a "d" that the cached field has not.
            {"m_checkbox_change_sleep_to_hibernate", "hibernated_in_sleep", c.hibernate_in_sleep},
        };
        for (const auto& box : boxes) {
            auto* control = find<QCheckBox>(box.outlet);
            // Both box and cache start opposite to the state the click produces, so each click is
            // a change that has to be confirmed.
            for (const bool on : {true, false}) {
                control->setChecked(!on);
                box.field = !on;
                control->click();
                const QString request =
                    QStringLiteral("SETUP\n%1=%2\n\n").arg(box.key, on ? "on" : "off");
                QCOMPARE(sent(), QStringList{request});
                QVERIFY2(box.field == on, box.key);
            }
        }
        // Confirmed changes raise no alert.
        QVERIFY(m_prompt.shown.empty());
    }

    void listsAndRowsSendTheirValues() {
        ready_and_unlocked();
        halvexAppDelegate& d = *m_delegate;
        const struct {
            int row;
            const char* value;
            std::int32_t code;
        } alarms[] = {
            {0, "off", ALARM_OFF}, {2, "on_sometime", ALARM_ON_SOMETIME}, {1, "on", ALARM_ON}};
        const char* const rows[] = {"m_radiobox_alarm_off", "m_radiobox_alarm_on",
                                    "m_radiobox_alarm_on_sometime"};
        for (const auto& alarm : alarms) {
            // Starts from a row other than the one about to be clicked: row 0 before clicking row
            // 1, row 1 otherwise, so the click is a change.
            d.setAlarm(alarm.row == 1 ? 0 : 1);
            find<QRadioButton>(rows[alarm.row])->click();
            QCOMPARE(sent(), QStringList{QStringLiteral("SETUP\nalarm=%1\n\n").arg(alarm.value)});
            QCOMPARE(cached().alarm, alarm.code);
            // The mute-after-shutdown box means something only while the alarm is simply on.
            QCOMPARE(find<QCheckBox>("m_checkbox_mute_ups_after_shutdown")->isEnabled(),
                     alarm.row == 1);
        }

        const char* const sensitivities[] = {"low", "medium", "high"};
        // Indexes 0, 1 and 2 send low, medium and high, and the cached property holds the index
        // itself.
        for (int index = 0; index < 3; ++index) {
            find<QComboBox>("m_combobox_sensitivity")->setCurrentIndex(index);
            d.ctrlSensitivity();
            QCOMPARE(
                sent(),
                QStringList{QStringLiteral("SETUP\nsensitivity=%1\n\n").arg(sensitivities[index])});
            QCOMPARE(d.getIpcProtocol()->getProperty()->volt_sensitivity, index);
        }

        // 30 is in the delay list because ready_and_unlocked built it with long delays available.
        d.setDelayOffUPS(30);
        d.ctrlDelayOffUPS();
        QCOMPARE(sent(), QStringList{QStringLiteral("SETUP\noff_delay_in_shutdown=30\n\n")});
        QCOMPARE(cached().off_delay_in_shutdown, 30);
    }

    void autoStartupOnSendsThreeRequestsAndOffOne() {
        ready_and_unlocked();
        auto* startup = find<QCheckBox>("m_checkbox_auto_startup_os");
        auto* turn_off = find<QCheckBox>("m_checkbox_turn_off_ups");
        auto* turn_on = find<QCheckBox>("m_checkbox_auto_turn_on_ups");
        // With both boxes off, turning auto-startup on must also turn both on, in this order:
        // auto-startup, auto-restart, then auto-off.
        turn_off->setChecked(false);
        turn_on->setChecked(false);
        startup->click();
        QCOMPARE(sent(), (QStringList{QStringLiteral("SETUP\nauto_startup_os=on\n\n"),
                                      QStringLiteral("SETUP\nauto_restart=on\n\n"),
                                      QStringLiteral("SETUP\nauto_off_in_shutdown=on\n\n")}));
        for (QCheckBox* box : {turn_off, turn_on}) {
            QVERIFY(box->isChecked());
            QVERIFY(!box->isEnabled());
        }
        QVERIFY(cached().auto_startup_os && cached().auto_restart && cached().auto_off_in_shutdown);

        // Turning it off sends only its own key; the two boxes stay checked but are free again.
        startup->click();
        QCOMPARE(sent(), QStringList{QStringLiteral("SETUP\nauto_startup_os=off\n\n")});
        for (QCheckBox* box : {turn_off, turn_on}) {
            QVERIFY(box->isChecked());
            QVERIFY(box->isEnabled());
        }
    }

    void refusedOrUnansweredChangeGoesBack() {
        ready_and_unlocked();
        auto* reboot = find<QCheckBox>("m_checkbox_force_ups_reboot");
        const struct {
            QString reply;
            QString message;
        } refusals[] = {
            {QStringLiteral("SETUP\nerror_id=2\n\n"),
             QStringLiteral("The UPS does not support this setting.")},
            {QString{}, QStringLiteral("The daemon did not confirm the change.")},
        };
        // An explicit refusal and an empty reply each revert the box and the cache and raise one
        // alert, with a message chosen by the case.
        for (const auto& refusal : refusals) {
            m_prompt.shown.clear();
            answer(refusal.reply);
            reboot->click();
            QCOMPARE(sent().size(), 1);
            QVERIFY(!reboot->isChecked());
            QVERIFY(!cached().force_reboot);
            QCOMPARE(m_prompt.shown.size(), std::size_t{1});
            QCOMPARE(m_prompt.shown.front().message, refusal.message);
        }
    }

    // A relay that never started (here: a program others could have changed) logs nothing; one
    // that ended without a reply logs the failure. Either way the change goes back with its
    // alert.
    void relayThatCannotStartLogsNothing() {
        ready_and_unlocked();
        auto* reboot = find<QCheckBox>("m_checkbox_force_ups_reboot");
        // With permissions open to all the relay is not run and nothing is logged; with owner-only
        // permissions it runs, ends without a reply and the failure is logged.
        for (const bool starts : {false, true}) {
            m_prompt.shown.clear();
            answer(QString{});
            std::filesystem::permissions(
                m_root->resource("valpipe"),
                starts ? std::filesystem::perms::owner_all : std::filesystem::perms::all);
            const std::string log = logged_during([&] {
                reboot->click();
                // A failing QVERIFY here returns only from the lambda, so standard error is still
                // restored after it.
                QVERIFY(changes_answered(*m_delegate, 10'000));
            });
            QVERIFY(!reboot->isChecked());
            QCOMPARE(m_prompt.shown.size(), std::size_t{1});
            QCOMPARE(log.find("Setup configuration fail.") != std::string::npos, starts);
        }
    }

    void lockedOrNotReadySendsNothing() {
        halvexAppDelegate& d = *m_delegate;
        d.setCommunicationReady(true);
        int result = -1;
        // While locked the callback has already run with 0 when the call returns, and nothing
        // reaches the relay.
        d.ctrlAuthIpcRequest("SETUP\nalarm=off\n\n",
                             [&result](int r, const QByteArray&) { result = r; });
        QCOMPARE(result, 0);
        d.setAlarm(1);
        d.ctrlAlarm();
        d.ctrlForceUPSReboot();
        QCOMPARE(sent(), QStringList{});

        // Unlocked, but with the channel not ready, the controls send nothing and raise no alert.
        d.unlockKey();
        d.setCommunicationReady(false);
        d.ctrlAlarm();
        d.ctrlSensitivity();
        d.ctrlTest();
        QCOMPARE(sent(), QStringList{});
        QVERIFY(m_prompt.shown.empty());
    }

    // Each case rebuilds the delegate, runs its setup, then unlocks, locks or deauthorizes, and
    // compares every ruled control with the list of those expected enabled.
    void lockRuleTable() {
        using setup = std::function<void(halvexAppDelegate&)>;
        const QStringList after_config{
            "m_checkbox_auto_startup_os",   "m_checkbox_turn_off_ups",
            "m_checkbox_auto_turn_on_ups",  "m_combobox_delay_off_ups",
            "m_checkbox_force_ups_reboot",  "m_checkbox_change_sleep_to_hibernate",
            "m_button_shutdown_os_options", "m_button_external_cmd"};
        const QStringList channel{"m_radiobox_alarm", "m_checkbox_mute_ups_after_shutdown",
                                  "m_combobox_sensitivity", "m_button_test"};
        const QStringList install{"m_button_daemon_installed", "m_button_daemon_upgrade"};
        const QStringList held{"m_checkbox_turn_off_ups", "m_checkbox_auto_turn_on_ups"};
        // The same state as ready_and_unlocked, without building the delay list and without
        // unlocking.
        const auto ready = [](halvexAppDelegate& d) {
            d.setServiceReady(true);
            d.setCommunicationReady(true);
            d.setConfigRestored(true);
            d.getIpcProtocol()->getProperty()->off_delay_supported = true;
            d.setAlarm(1);
        };
        const struct {
            const char* name;
            setup before;
            bool unlock;
            QStringList enabled;
        } cases[] = {
            {"unlocked before CONFIG", [](halvexAppDelegate&) {}, true, install},
            {"CONFIG applied, polling not complete",
             [](halvexAppDelegate& d) { d.setConfigRestored(true); }, true, after_config + install},
            {"unlocked and ready", ready, true, channel + after_config + install},
            {"locked and ready", ready, false, {}},
            {"alarm row 2 keeps the mute box disabled",
             [&](halvexAppDelegate& d) {
                 ready(d);
                 d.setAlarm(2);
                 d.setMuteUPSAfterShutdownEnable(false);
             },
             true,
             without(channel, {"m_checkbox_mute_ups_after_shutdown"}) + after_config + install},
            {"auto-startup on holds turn-off and turn-on",
             [&](halvexAppDelegate& d) {
                 ready(d);
                 d.getIpcProtocol()->getConfig()->auto_restart = true;
                 d.getIpcProtocol()->getConfig()->auto_off_in_shutdown = true;
                 d.setAutoStartupOS(true);
             },
             true, channel + without(after_config, held) + install},
            {"auto-startup on leaves free what the daemon holds off",
             [&](halvexAppDelegate& d) {
                 ready(d);
                 d.getIpcProtocol()->getConfig()->auto_off_in_shutdown = true;
                 d.setAutoStartupOS(true);
             },
             true, channel + without(after_config, {"m_checkbox_turn_off_ups"}) + install},
            {"no long delays",
             [&](halvexAppDelegate& d) {
                 ready(d);
                 d.getIpcProtocol()->getProperty()->off_delay_supported = false;
                 d.setTurnOffUPS(true);
                 d.setAutoTurnOnUPS(true);
             },
             true,
             channel + without(after_config, held + QStringList{"m_combobox_delay_off_ups"}) +
                 install},
            {"locking while an installer runs",
             [&](halvexAppDelegate& d) {
                 ready(d);
                 d.unlockKey();
                 d.setPackageExecuting(true);
             },
             false, install},
            {"alone mode",
             [](halvexAppDelegate& d) {
                 d.startAloneMode(3600);  // the copy itself never starts here
                 d.setCommunicationReady(true);
                 d.setConfigRestored(true);
             },
             true, without(channel, {"m_checkbox_mute_ups_after_shutdown"}) + install},
        };
        for (const auto& c : cases) {
            // A fresh delegate and relay per case, so no case inherits enable states from the one
            // before.
            cleanup();
            init();
            halvexAppDelegate& d = *m_delegate;
            c.before(d);
            if (c.unlock) {
                d.unlockKey();
            } else if (d.isKeyUnlocked()) {
                d.lockKey();
            } else {
                d.authorizationViewDidDeauthorize();
            }
            for (const char* outlet : kRuledControls) {
                // A control is expected enabled exactly when its name is in the case's list.
                const bool expected = c.enabled.contains(QLatin1String(outlet));
                QVERIFY2(find<QWidget>(outlet)->isEnabled() == expected,
                         qPrintable(QStringLiteral("%1: %2").arg(c.name, outlet)));
            }
            // Without long delays the turn-off and turn-on boxes are cleared in the page only.
            if (QLatin1String(c.name) == QLatin1String("no long delays")) {
                QVERIFY(!find<QCheckBox>("m_checkbox_turn_off_ups")->isChecked());
                QVERIFY(!find<QCheckBox>("m_checkbox_auto_turn_on_ups")->isChecked());
                // Only the controls: the daemon's settings stay as they were.
                QCOMPARE(sent(), QStringList{});
            }
            // Called for every case; only the alone-mode case has started it.
            d.stopAloneMode();
        }
    }

    void selfTestAsksThenHoldsTheButton() {
        ready_and_unlocked();
        halvexAppDelegate& d = *m_delegate;
        auto* test = find<QPushButton>("m_button_test");
        // Answer 1 is the second button, No, so nothing is sent and the button stays enabled.
        m_prompt.answer = 1;  // No
        test->click();
        QCOMPARE(m_prompt.shown.size(), std::size_t{1});
        QCOMPARE(m_prompt.shown.front().message,
                 QStringLiteral("Battery testing will cause UPS switch to battery mode. Do you "
                                "want to continue?"));
        QCOMPARE(m_prompt.shown.front().buttons,
                 (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QCOMPARE(sent(), QStringList{});
        QVERIFY(test->isEnabled());

        // Refused on battery: held all the same, so that it is not asked for again and again.
        answer(QStringLiteral("SETUP\nerror_id=3\n\n"));
        // Answer 0 is Yes: diagnostic is sent, and the button is disabled with a single-shot timer
        // of 20'000 ms even though the daemon refused.
        m_prompt.answer = 0;  // Yes
        test->click();
        QCOMPARE(sent(), QStringList{QStringLiteral("SETUP\ndiagnostic\n\n")});
        QVERIFY(!test->isEnabled());
        QVERIFY(d.selftestTimer().isActive());
        QVERIFY(d.selftestTimer().isSingleShot());
        QCOMPARE(d.selftestTimer().interval(), 20'000);

        // The timer's callback enables the button again only when the service is ready.
        d.setServiceReady(false);
        d.timer_selftest_callback();
        QVERIFY(!test->isEnabled());
        d.setServiceReady(true);
        d.timer_selftest_callback();
        QVERIFY(test->isEnabled());
    }

    void scriptSaveNeedsAWellFormedRead() {
        // Carets, an empty line and a non-ASCII UTF-8 sequence, so both the escaping and the
        // decoding are exercised.
        const std::string script = "#!/bin/sh\necho ^ ^^ caret^\n\nlogger f\xC3\xBCr\n";
        const struct {
            const char* name;
            QString reply;
            std::optional<QString> shown;
        } reads[] = {
            {"stored script", script_get_reply(script), QString::fromUtf8(script)},
            {"no script yet", QStringLiteral("SCRIPT_GET\n\n\n"), QString{}},
            {"no reply", QString{}, std::nullopt},
            {"refused", QStringLiteral("SETUP\nerror_id=0\n\n"), std::nullopt},
            {"between pushes", kPush + script_get_reply(script) + kPush, QString::fromUtf8(script)},
            {"a newline without its caret", QStringLiteral("SCRIPT_GET\necho a\necho b\n\n"),
             std::nullopt},
            {"a script of the unread-script lines",
             script_get_reply("error_id=0\nreason=too_large"),
             QStringLiteral("error_id=0\nreason=too_large")},
        };
        // A fresh delegate per read, so the sheet starts closed and the editor empty.
        for (const auto& read : reads) {
            cleanup();
            init();
            ready_and_unlocked();
            answer(read.reply);
            m_delegate->openScriptEditSheet();
            // Opening the sheet sends exactly one SCRIPT_GET, whatever the reply.
            QCOMPARE(sent(), QStringList{QStringLiteral("SCRIPT_GET\n\n")});
            auto* editor = find<QPlainTextEdit>("m_scrollview_script_editor");
            QVERIFY2(find<QDialog>("m_panel_script_editor")->isVisible(), read.name);
            // Save is enabled only after a well-formed read; an empty SCRIPT_GET body counts as
            // one and shows empty text, while a failed read empties the editor and raises one
            // alert.
            QVERIFY2(
                find<QPushButton>("m_button_save_script")->isEnabled() == read.shown.has_value(),
                read.name);
            QCOMPARE(editor->toPlainText(), read.shown.value_or(QString{}));
            QCOMPARE(m_prompt.shown.size(), std::size_t(read.shown ? 0 : 1));
            // A failed read never offers to overwrite the stored script.
            m_delegate->saveScriptEditSheet();
            // Only a sheet whose read succeeded sends SCRIPT_SET on Save.
            QCOMPARE(sent().size(), read.shown ? 1 : 0);
        }
    }

    void scriptSaveChecksTheSizeAndTheReply() {
        ready_and_unlocked();
        answer(QStringLiteral("SCRIPT_GET\nold\n\n"));
        m_delegate->openScriptEditSheet();
        // Drains the SCRIPT_GET, so the loop below sees only Save requests.
        sent();
        auto* editor = find<QPlainTextEdit>("m_scrollview_script_editor");
        auto* sheet = find<QDialog>("m_panel_script_editor");

        // The limit is the daemon's, in bytes: what it sends can be saved back, and no more.
        const QString over_in_bytes(int(valmon::kMaxScriptSize / 2 + 1), QChar(0xE9));
        // The first text is one byte over the limit; the second has fewer characters than the
        // limit but two UTF-8 bytes each. With a limit of 100, 51 characters make 102 bytes.
        for (const QString& over : {script_of_size(valmon::kMaxScriptSize + 1), over_in_bytes}) {
            m_prompt.shown.clear();
            editor->setPlainText(over);
            m_delegate->saveScriptEditSheet();
            QCOMPARE(sent(), QStringList{});
            QCOMPARE(m_prompt.shown.size(), std::size_t{1});
            QCOMPARE(m_prompt.shown.back().message,
                     QStringLiteral("Script command is out of range, please reduce command size."));
            QVERIFY(sheet->isVisible());
        }

        // The largest text is sent; a store the daemon did not confirm keeps the sheet open.
        m_prompt.shown.clear();
        // Exactly the limit is sent, escaped like a SCRIPT_GET reply; error_id=0 is not a
        // confirmation, so one alert shows and the sheet stays open.
        const QString largest = script_of_size(valmon::kMaxScriptSize);
        editor->setPlainText(largest);
        answer(QStringLiteral("SCRIPT_SET\nerror_id=0\n\n"));
        m_delegate->saveScriptEditSheet();
        std::string escaped;
        valmon::add_escape_char(largest.toStdString(), escaped);
        QCOMPARE(sent(), QStringList{QStringLiteral("SCRIPT_SET\n") +
                                     QString::fromStdString(escaped) + "\n\n"});
        QCOMPARE(m_prompt.shown.size(), std::size_t{1});
        QVERIFY(sheet->isVisible());

        // error_id=1 confirms the store and closes the sheet without an alert.
        answer(QStringLiteral("SCRIPT_SET\nerror_id=1\n\n"));
        m_delegate->saveScriptEditSheet();
        QCOMPARE(sent().size(), 1);
        QVERIFY(!sheet->isVisible());
    }

    // The daemon may add pushes to a privileged connection around its reply: a confirmed change
    // still counts as confirmed.
    void confirmationBetweenPushesIsTaken() {
        ready_and_unlocked();
        // The SETUP confirmation sits between two pushes and must still count, so the box and the
        // cache keep the change.
        answer(kPush + kSetupOk + kPush);
        auto* reboot = find<QCheckBox>("m_checkbox_force_ups_reboot");
        reboot->setChecked(false);
        cached().force_reboot = false;
        reboot->click();
        QCOMPARE(sent().size(), 1);
        QVERIFY(reboot->isChecked());
        QVERIFY(cached().force_reboot);

        // The script read and the store are also answered between pushes.
        answer(kPush + script_get_reply("echo old\n") + kPush);
        m_delegate->openScriptEditSheet();
        QCOMPARE(sent().size(), 1);
        answer(kPush + QStringLiteral("SCRIPT_SET\nerror_id=1\n\n") + kPush);
        m_delegate->saveScriptEditSheet();
        QCOMPARE(sent().size(), 1);
        QVERIFY(!find<QDialog>("m_panel_script_editor")->isVisible());
        QVERIFY(m_prompt.shown.empty());
    }

    // "Enabled" of each plist type, starting from the opposite state so that a change shows.
    void readerTakesEnabledOfEveryType() {
        const struct {
            const char* enabled;
            bool on;
        } types[] = {
            {"<true/>", true},
            {"<false/>", false},
            {"<integer>2</integer>", true},
            {"<integer>0</integer>", false},
            {"<integer>-1</integer>", false},
            {"<string>yes</string>", false},
            {"", true},  // missing: left as it was
        };
        // A machine id in the temporary root, from which host_prefs_path derives the per-host
        // preferences path.
        std::ofstream(m_root->file("/etc/machine-id")) << "00112233445566778899aabbccddeeff\n";
        const std::optional<std::string> path = prefs::host_prefs_path();
        QVERIFY(path.has_value());
        auto* box = find<QCheckBox>("m_checkbox_low_batt_shutdown_os");
        auto* level = find<QComboBox>("m_combobox_low_batt_shutdown_os_threshold");
        for (const auto& type : types) {
            std::ofstream(*path, std::ios::trunc) << level_trigger_plist(type.enabled, 42);
            // Starts opposite to the expected state, except the case without an Enabled key, which
            // starts at the expected state because the reader leaves it.
            const bool before = *type.enabled == '\0' ? type.on : !type.on;
            m_delegate->setLowBatteryShutdownOs(before);
            cached().low_battery_shutdown_os = before;
            QVERIFY(m_delegate->restoreEnergySaverPerferenceForUUID());
            QVERIFY2(box->isChecked() == type.on, type.enabled);
            QVERIFY2(cached().low_battery_shutdown_os == type.on, type.enabled);
            // The test expects the stored level 42 to appear as 45, in the list and in the cache
            // alike.
            QCOMPARE(level->currentText(), QStringLiteral("45"));
            QCOMPARE(cached().low_battery_shutdown_os_threshold, 45);
        }
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    // run_ui_test starts the application offscreen and runs every slot of the class.
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::configRequestsTest>(argc, argv);
}
#include "config_requests_test.moc"
