// The configuration page's setters. The controls of the UPS and shutdown tabs, the upgrade logic
// and the lock come later; until then these setters keep in m_config_values what those controls
// would show and what the actions that send changes will read, and the lock reads as closed.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

void halvexAppDelegate::setAlarm(int row) {
    if (row >= 0 && row <= 2) {
        m_config_values.alarm_row = row;
    }
}

void halvexAppDelegate::setSensitivity(int index) {
    m_config_values.feature_hidden[0] = false;
    m_config_values.sensitivity = index;
}

void halvexAppDelegate::setTestButtonEnable(bool enable) {
    m_config_values.test_button_enabled = enable;
}

bool halvexAppDelegate::isTestButtonEnable() const {
    return m_config_values.test_button_enabled;
}

void halvexAppDelegate::setFeatureItemHidden(unsigned group, bool hidden) {
    if (group > 2) {
        return;
    }
    m_config_values.feature_hidden[group] = hidden;
    if (group == 1) {
        m_ui.summary.m_text_summary_battery_replacement->setHidden(hidden);
        m_ui.summary.m_text_battery_replacement->setHidden(hidden);
    }
}

void halvexAppDelegate::setTabViewItemHidden(unsigned tab, bool hidden) {
    const std::array<QWidget*, 3> tabs{m_ui.config.m_tabview_ups, m_ui.config.m_tabview_shutdown,
                                       m_ui.config.m_tabview_daemon};
    if (tab >= tabs.size()) {
        return;
    }
    // Hidden tabs keep their index, so a tab shown again is back at its place.
    QTabWidget* view = m_ui.config.m_tabview_option;
    view->setTabVisible(view->indexOf(tabs[tab]), !hidden);
}

void halvexAppDelegate::setAlarmItemHidden(unsigned row, bool hidden) {
    if (row > 2) {
        return;
    }
    if (row == 2) {
        if (hidden && m_config_values.alarm_row == 2) {
            setAlarm(1);
        }
        m_config_values.mute_ups_after_shutdown_hidden = hidden;
    }
    m_config_values.alarm_row_hidden[row] = hidden;
}

void halvexAppDelegate::setTurnOffUPS(bool on) {
    if (m_alone_mode) {
        return;
    }
    // Starting the computer again needs the UPS turned off at shutdown.
    if (m_config_values.auto_startup_os) {
        m_config_values.turn_off_ups = true;
        m_config_values.turn_off_ups_enabled = false;
        return;
    }
    m_config_values.turn_off_ups = on;
}

void halvexAppDelegate::setDelayOffUPS(int minutes) {
    if (m_alone_mode) {
        return;
    }
    const auto& list = m_config_values.delay_off_list;
    m_config_values.delay_off =
        std::find(list.begin(), list.end(), minutes) != list.end() ? minutes : -1;
}

void halvexAppDelegate::setMuteUPSAfterShutdown(bool on) {
    if (!m_alone_mode) {
        m_config_values.mute_ups_after_shutdown = on;
    }
}

void halvexAppDelegate::setMuteUPSAfterShutdownEnable(bool enable) {
    if (!m_alone_mode) {
        m_config_values.mute_ups_after_shutdown_enabled = enable;
    }
}

void halvexAppDelegate::setAutoTurnOnUPS(bool on) {
    if (m_alone_mode) {
        return;
    }
    // Starting the computer again needs the UPS to come back on.
    if (m_config_values.auto_startup_os) {
        m_config_values.auto_turn_on_ups = true;
        m_config_values.auto_turn_on_ups_enabled = false;
        return;
    }
    m_config_values.auto_turn_on_ups = on;
}

void halvexAppDelegate::setForceUPSReboot(bool on) {
    if (!m_alone_mode) {
        m_config_values.force_ups_reboot = on;
    }
}

void halvexAppDelegate::setAutoStartupOS(bool on) {
    if (!m_alone_mode) {
        m_config_values.auto_startup_os = on;
    }
}

void halvexAppDelegate::setHibernateInSleep(bool on) {
    if (!m_alone_mode) {
        m_config_values.hibernate_in_sleep = on;
    }
}

void halvexAppDelegate::setShowShutdownOsOption(bool enable) {
    if (!m_alone_mode) {
        m_config_values.shutdown_os_options_enabled = enable;
    }
}

void halvexAppDelegate::setLowBatteryShutdownOs(bool on) {
    if (!m_alone_mode) {
        m_config_values.low_battery_shutdown_os = on;
    }
}

void halvexAppDelegate::setPowerOutageShutdownOs(bool on) {
    if (!m_alone_mode) {
        m_config_values.power_outage_shutdown_os = on;
    }
}

void halvexAppDelegate::setLowRuntimeShutdownOs(bool on) {
    if (!m_alone_mode) {
        m_config_values.low_runtime_shutdown_os = on;
    }
}

void halvexAppDelegate::setLowBatteryShutdownOsThreshold(int percent) {
    if (!m_alone_mode && percent >= 0 && percent <= 90) {
        m_config_values.low_battery_shutdown_os_threshold = percent;
    }
}

void halvexAppDelegate::setPowerOutageShutdownOsThreshold(int minutes) {
    if (!m_alone_mode && minutes >= 1 && minutes <= 10) {
        m_config_values.power_outage_shutdown_os_threshold = minutes;
    }
}

void halvexAppDelegate::setLowRuntimeShutdownOsThreshold(int minutes) {
    if (!m_alone_mode && minutes >= 1 && minutes <= 10) {
        m_config_values.low_runtime_shutdown_os_threshold = minutes;
    }
}

void halvexAppDelegate::changeDelayOffList() {
    // A UPS without long turn-off delays offers 1 and 2 minutes only.
    m_config_values.delay_off_list = m_ipc_protocol.getProperty()->off_delay_supported
                                         ? std::vector<int>{1, 2, 3, 5, 10, 20, 30}
                                         : std::vector<int>{1, 2};
    m_config_values.delay_off = -1;
}

void halvexAppDelegate::enableConfigItems(bool enable) {
    const bool channel_ready =
        m_alone_mode ? m_communmication_ready : m_service_ready && m_communmication_ready;
    m_config_values.items_enabled = enable && channel_ready;
    // While an installer runs, the installation buttons stay as they are.
    if (!m_package_executing) {
        const bool unlocked = isKeyUnlocked();
        m_ui.config.m_button_daemon_installed->setEnabled(unlocked);
        m_ui.config.m_button_daemon_upgrade->setEnabled(unlocked);
    }
}

void halvexAppDelegate::setUpgradeState(unsigned compatible) {
    m_config_values.upgrade_state = compatible;
}

bool halvexAppDelegate::isKeyUnlocked() const {
    return false;
}

}  // namespace valmon::halvex
