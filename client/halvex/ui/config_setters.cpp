// The configuration page's setters: they put values into the controls and show or hide parts of
// the page; they send nothing and change no cached record.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// Selects the item whose text is the number; none when there is no such item.
void select_number(QComboBox* box, int number) {
    box->setCurrentIndex(box->findText(QString::number(number)));
}

// Starting the computer again needs the UPS turned off at shutdown and on again with the power:
// auto-startup holds each of the pair that is on. One that the daemon holds off is shown off,
// not on: the computer would not come back, and the user sees what is left to turn on.
void show_startup_pair_box(halvexAppDelegate& delegate, const config_outlets& page, QCheckBox* box,
                           bool on) {
    box->setChecked(on);
    if (on && page.m_checkbox_auto_startup_os->isChecked()) {
        box->setEnabled(false);
    } else if (delegate.isConfigRestored()) {
        delegate.enableConfigItems(delegate.isKeyUnlocked());
    }
}

// The open computer-shutdown sheet shows what the user chooses: the daemon's values, which a
// CONFIG or the preferences bring meanwhile, come back with its next opening.
bool sheet_open(const config_outlets& page) {
    return page.m_panel_shutdown_os_options->isVisible();
}

void set_trigger(QCheckBox* box, QComboBox* threshold, bool on) {
    box->setChecked(on);
    threshold->setEnabled(on);
}

}  // namespace

void halvexAppDelegate::setAlarm(int row) {
    if (row >= 0 && row <= 2) {
        m_ui.config.m_radiobox_alarm_rows[static_cast<std::size_t>(row)]->setChecked(true);
    }
}

void halvexAppDelegate::setSensitivity(int index) {
    if (m_ui.config.m_combobox_sensitivity->isHidden()) {
        setFeatureItemHidden(0, false);
    }
    m_ui.config.m_combobox_sensitivity->setCurrentIndex(index);
}

void halvexAppDelegate::setTestButtonEnable(bool enable) {
    m_ui.config.m_button_test->setEnabled(enable);
}

bool halvexAppDelegate::isTestButtonEnable() const {
    // The button's own state: the page is disabled as a whole while a change is on its way.
    return m_ui.config.m_button_test->isEnabledTo(m_ui.config.m_view_config);
}

void halvexAppDelegate::setFeatureItemHidden(unsigned group, bool hidden) {
    const config_outlets& page = m_ui.config;
    switch (group) {
        case 0:
            page.m_combobox_sensitivity->setHidden(hidden);
            page.m_text_sensitivity->setHidden(hidden);
            break;
        case 1:
            m_ui.summary.m_text_summary_battery_replacement->setHidden(hidden);
            m_ui.summary.m_text_battery_replacement->setHidden(hidden);
            page.m_combobox_battery_replacement->setHidden(hidden);
            page.m_text_config_battery_replacement->setHidden(hidden);
            break;
        case 2:
            page.m_checkbox_force_ups_reboot->setHidden(hidden);
            break;
        default:
            break;
    }
}

void halvexAppDelegate::setTabViewItemHidden(unsigned tab, bool hidden) {
    const std::array<QWidget*, 3> tabs{m_ui.config.m_tabview_ups, m_ui.config.m_tabview_shutdown,
                                       m_ui.config.m_tabview_daemon};
    if (tab >= tabs.size()) {
        return;
    }
    // A hidden tab keeps its index, so it comes back at its own place whatever else is hidden.
    QTabWidget* view = m_ui.config.m_tabview_option;
    view->setTabVisible(view->indexOf(tabs[tab]), !hidden);
}

void halvexAppDelegate::setAlarmItemHidden(unsigned row, bool hidden) {
    if (row > 2) {
        return;
    }
    if (row == 2) {
        if (hidden && m_ui.config.m_radiobox_alarm_group->checkedId() == 2) {
            setAlarm(1);
        }
        m_ui.config.m_checkbox_mute_ups_after_shutdown->setHidden(hidden);
    }
    // Hidden, not merely undrawn: a hidden row cannot be clicked.
    m_ui.config.m_radiobox_alarm_rows[row]->setHidden(hidden);
}

void halvexAppDelegate::setTurnOffUPS(bool on) {
    if (!m_alone_mode) {
        show_startup_pair_box(*this, m_ui.config, m_ui.config.m_checkbox_turn_off_ups, on);
    }
}

void halvexAppDelegate::setDelayOffUPS(int minutes) {
    if (!m_alone_mode) {
        select_number(m_ui.config.m_combobox_delay_off_ups, minutes);
    }
}

void halvexAppDelegate::setMuteUPSAfterShutdown(bool on) {
    if (!m_alone_mode) {
        m_ui.config.m_checkbox_mute_ups_after_shutdown->setChecked(on);
    }
}

void halvexAppDelegate::setMuteUPSAfterShutdownEnable(bool enable) {
    // Whoever asks, the lock's rule holds: a box ticked while locked would send nothing.
    if (!m_alone_mode) {
        m_ui.config.m_checkbox_mute_ups_after_shutdown->setEnabled(enable && settingsChangeable());
    }
}

void halvexAppDelegate::setAutoTurnOnUPS(bool on) {
    if (!m_alone_mode) {
        show_startup_pair_box(*this, m_ui.config, m_ui.config.m_checkbox_auto_turn_on_ups, on);
    }
}

void halvexAppDelegate::setForceUPSReboot(bool on) {
    if (!m_alone_mode) {
        m_ui.config.m_checkbox_force_ups_reboot->setChecked(on);
    }
}

void halvexAppDelegate::setAutoStartupOS(bool on) {
    if (!m_alone_mode) {
        m_ui.config.m_checkbox_auto_startup_os->setChecked(on);
        coupleStartupPair();
    }
}

void halvexAppDelegate::coupleStartupPair() {
    // The pair's setters may have run against the auto-startup box as it was: they show the
    // daemon's values again, held or free by the value it has now.
    const daemon_config& config = *m_ipc_protocol.getConfig();
    setTurnOffUPS(config.auto_off_in_shutdown);
    setAutoTurnOnUPS(config.auto_restart);
}

void halvexAppDelegate::setHibernateInSleep(bool on) {
    if (!m_alone_mode) {
        m_ui.config.m_checkbox_change_sleep_to_hibernate->setChecked(on);
    }
}

void halvexAppDelegate::setShowShutdownOsOption(bool enable) {
    if (!m_alone_mode) {
        m_ui.config.m_button_shutdown_os_options->setEnabled(enable);
    }
}

void halvexAppDelegate::setLowBatteryShutdownOs(bool on) {
    if (!m_alone_mode && !sheet_open(m_ui.config)) {
        set_trigger(m_ui.config.m_checkbox_low_batt_shutdown_os,
                    m_ui.config.m_combobox_low_batt_shutdown_os_threshold, on);
    }
}

void halvexAppDelegate::setPowerOutageShutdownOs(bool on) {
    if (!m_alone_mode && !sheet_open(m_ui.config)) {
        set_trigger(m_ui.config.m_checkbox_power_outage_shutdown_os,
                    m_ui.config.m_combobox_power_outage_shutdown_os_threshold, on);
    }
}

void halvexAppDelegate::setLowRuntimeShutdownOs(bool on) {
    if (!m_alone_mode && !sheet_open(m_ui.config)) {
        set_trigger(m_ui.config.m_checkbox_low_runtime_shutdown_os,
                    m_ui.config.m_combobox_low_runtime_shutdown_os_threshold, on);
    }
}

void halvexAppDelegate::setLowBatteryShutdownOsThreshold(int percent) {
    if (!m_alone_mode && !sheet_open(m_ui.config) && percent >= 0 && percent <= 90) {
        select_number(m_ui.config.m_combobox_low_batt_shutdown_os_threshold, percent);
    }
}

void halvexAppDelegate::setPowerOutageShutdownOsThreshold(int minutes) {
    if (!m_alone_mode && !sheet_open(m_ui.config) && minutes >= 1 && minutes <= 10) {
        select_number(m_ui.config.m_combobox_power_outage_shutdown_os_threshold, minutes);
    }
}

void halvexAppDelegate::setLowRuntimeShutdownOsThreshold(int minutes) {
    if (!m_alone_mode && !sheet_open(m_ui.config) && minutes >= 1 && minutes <= 10) {
        select_number(m_ui.config.m_combobox_low_runtime_shutdown_os_threshold, minutes);
    }
}

void halvexAppDelegate::changeDelayOffList() {
    // A UPS without long turn-off delays offers 1 and 2 minutes only.
    QComboBox* box = m_ui.config.m_combobox_delay_off_ups;
    box->clear();
    box->addItems(m_ipc_protocol.getProperty()->off_delay_supported
                      ? QStringList{"1", "2", "3", "5", "10", "20", "30"}
                      : QStringList{"1", "2"});
}

}  // namespace valmon::halvex
