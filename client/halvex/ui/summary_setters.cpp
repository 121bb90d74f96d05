// The summary page: values into texts, and which boxes and lines show. The layout closes the
// gaps a hidden box or line leaves.
#include <QGroupBox>
#include <QLabel>
#include <ctime>
#include <utility>

#include "client/halvex/core/summary_text.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

QString to_qstring(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool reads(const QLabel* label, std::string_view text) {
    // Compares against the UTF-8 text as it would be shown, e.g. "Never" or kUnknownText.
    return label->text() == to_qstring(text);
}

// Self-test result 5: a test is running.
constexpr int kTestInProgress = 5;

}  // namespace

void halvexAppDelegate::setDaemonState(int state) {
    // The state is first mapped through alone mode and whether the status was restored, so one raw
    // state can read differently. The same text goes to both summary labels and to the config
    // page.
    const QString text =
        to_qstring(strState(shown_daemon_state(state, m_alone_mode, m_status_restored)));
    m_ui.summary.m_text_daemon_state->setText(text);
    m_ui.config.m_text_daemon_execution_info->setText(text);
    m_ui.summary.m_text_daemon_state2->setText(m_ui.summary.m_text_daemon_state->text());
}

void halvexAppDelegate::setModelName(std::string_view name) {
    m_ui.summary.m_text_model_name->setText(to_qstring(name));
}

void halvexAppDelegate::setPowerCondition(int condition) {
    m_ui.summary.m_text_power_condition->setText(to_qstring(strCondition(condition)));
}

void halvexAppDelegate::setBatteryCapacity(std::optional<int> percent,
                                           std::optional<int> battery_state) {
    m_ui.summary.m_text_battery_capacity->setText(
        QString::fromStdString(battery_capacity_text(percent, battery_state)));
}

void halvexAppDelegate::setRunTime(int seconds) {
    m_ui.summary.m_text_runtime->setText(QString::fromStdString(runtime_text(seconds)));
}

void halvexAppDelegate::setLoad(int watts, int percent) {
    m_ui.summary.m_text_load->setText(QString::fromStdString(load_text(watts, percent)));
}

void halvexAppDelegate::setRatingPower(int volt_amperes, int watts) {
    m_ui.summary.m_text_rating_power->setText(
        QString::fromStdString(rating_power_text(volt_amperes, watts)));
}

// The event text is always replaced. The duration and date keep their previous text when their
// helper gives nothing; the date helper also takes the current time.
void halvexAppDelegate::setLastBatteryCause(int event, int during, std::int64_t date) {
    const summary_outlets& page = m_ui.summary;
    page.m_text_last_batt_cause_event->setText(to_qstring(StrEvent(event)));
    if (const auto text = event_during_text(during)) {
        page.m_text_last_batt_cause_during->setText(QString::fromStdString(*text));
    }
    if (const auto text = event_date_text(date, std::time(nullptr))) {
        page.m_text_last_batt_cause_date->setText(QString::fromStdString(*text));
    }
    // Visibility changes only on a restored page outside alone mode; otherwise only the texts
    // change.
    if (m_alone_mode || !m_status_restored) {
        return;
    }
    // With event 0, or an empty text, the date is hidden; the duration is hidden also when during
    // is 0.
    page.m_text_last_batt_cause_date->setHidden(event == 0 ||
                                                page.m_text_last_batt_cause_date->text().isEmpty());
    page.m_text_last_batt_cause_during->setHidden(
        event == 0 || during == 0 || page.m_text_last_batt_cause_during->text().isEmpty());
}

// Each flag works independently: forgetLastBatteryCause(true, false) clears and hides only the
// duration.
void halvexAppDelegate::forgetLastBatteryCause(bool during, bool date) {
    const summary_outlets& page = m_ui.summary;
    for (const auto& [forget, label] : {std::pair{during, page.m_text_last_batt_cause_during},
                                        std::pair{date, page.m_text_last_batt_cause_date}}) {
        if (forget) {
            label->clear();
            label->hide();
        }
    }
}

void halvexAppDelegate::setTestResult(int result, std::int64_t /*date*/) {
    // The date is ignored; only the result is kept, and a value of 5 marks a running test for the
    // test button.
    m_old_test_teslut = result;
    m_battery_testing = result == kTestInProgress;
    updateTestButton();
}

void halvexAppDelegate::hideStatus(bool hide) {
    const summary_outlets& page = m_ui.summary;
    // Hiding clears the four status values, so a later show never displays stale numbers.
    if (hide) {
        page.m_text_power_condition->clear();
        page.m_text_battery_capacity->clear();
        page.m_text_runtime->clear();
        page.m_text_load->clear();
        page.m_box_status_text_group->hide();
        // A "Never" event has no date or duration to show; in alone mode they are left as they
        // are.
        if (!m_alone_mode && reads(page.m_text_last_batt_cause_event, "Never")) {
            page.m_text_last_batt_cause_date->hide();
            page.m_text_last_batt_cause_during->hide();
        }
        return;
    }
    // Showing the status replaces the monitor box; date and duration lines that still read
    // kUnknownText stay hidden.
    page.m_box_monitor_text_group->hide();
    if (reads(page.m_text_last_batt_cause_date, kUnknownText)) {
        page.m_text_last_batt_cause_date->hide();
    }
    if (reads(page.m_text_last_batt_cause_during, kUnknownText)) {
        page.m_text_last_batt_cause_during->hide();
    }
    // In alone mode the event box is always hidden. Otherwise it is shown once the event is known,
    // and left as it was while the event still reads kUnknownText.
    if (m_alone_mode) {
        page.m_box_batt_mode_text_group->hide();
    } else if (!reads(page.m_text_last_batt_cause_event, kUnknownText)) {
        page.m_box_batt_mode_text_group->show();
    }
    page.m_box_status_text_group->show();
    page.m_box_property_text_group->setHidden(!propertyRowsReported());
}

bool halvexAppDelegate::propertyRowsReported() const {
    // Before the status is complete the box shows the remembered identity of the UPS.
    if (!m_status_restored) {
        return true;
    }
    // Once the status is restored, the box is wanted only if model or rating has been reported.
    const ups_property& property = *m_ipc_protocol.getProperty();
    const ups_status& status = *m_ipc_protocol.getStatus();
    return row_reported(summary_row::model, status, property, m_reported) ||
           row_reported(summary_row::rating, status, property, m_reported);
}

void halvexAppDelegate::showReportedRows() {
    const ups_status& status = *m_ipc_protocol.getStatus();
    const ups_property& property = *m_ipc_protocol.getProperty();
    // Each row's value and caption are shown or hidden together, and an unreported value is
    // cleared. This relies on build_summary_page having filled every caption slot.
    for (std::size_t i = 0; i < kSummaryRows; ++i) {
        const auto row = static_cast<summary_row>(i);
        const bool reported = row_reported(row, status, property, m_reported);
        QLabel* value = row_value(m_ui.summary, row);
        if (!reported) {
            value->clear();
        }
        value->setHidden(!reported);
        m_ui.summary.m_row_captions[i]->setHidden(!reported);
    }
    // A box with no row is no box; on a live page it comes once a row does.
    QGroupBox* box = m_ui.summary.m_box_property_text_group;
    // The status box is visible only after hideStatus(false), so this tells whether the page is
    // live; a page that is not live never shows the property box here.
    const bool live = !m_ui.summary.m_box_status_text_group->isHidden();
    if (!propertyRowsReported()) {
        box->hide();
    } else if (live) {
        box->show();
    }
}

void halvexAppDelegate::clearUI() {
    // hideStatus(true) runs before the flags are reset; it reads only m_alone_mode, and the page
    // is empty before anything is marked unrestored.
    hideStatus(true);
    m_reported.clear();
    m_status_restored = false;
    m_config_restored = false;
    m_version_restored = false;
    m_energy_restored = false;
    // The next connection tells again whether a test runs.
    m_battery_testing = false;
    // The config controls stay disabled until the next connection restores the settings again.
    enableConfigItems(false);
}

}  // namespace valmon::halvex
